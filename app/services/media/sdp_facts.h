// Facts read from a session description's text: which media line has which mid, the stream ids
// a sender announced, and the payload type of a codec. The engine needs them where its WebRTC
// library reports only line numbers (candidates) or nothing (stream ids of received tracks).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quatrima::media {

std::optional<std::string> midOfMediaLine(const std::string& sdp, int index);
std::optional<int> mediaLineOfMid(const std::string& sdp, const std::string& mid);
// The stream ids of "a=msid:<stream> <track>" lines (and of the older "a=ssrc:<n> msid:" form)
// of the media line `mid`; "-" (no stream) is left out.
std::vector<std::string> streamIdsOfMid(const std::string& sdp, const std::string& mid);
// The payload type that "a=rtpmap" gives `codec` (case-insensitive, e.g. "opus") in line `mid`.
std::optional<int> payloadTypeOf(const std::string& sdp, const std::string& mid, const std::string& codec);
// The SSRCs that "a=ssrc" lines announce for line `mid`.
std::vector<unsigned> ssrcsOfMid(const std::string& sdp, const std::string& mid);
// The mid of the media line announcing `ssrc`.
std::optional<std::string> midOfSsrc(const std::string& sdp, unsigned ssrc);
// The kind ("audio", "video", "application") of line `mid`.
std::optional<std::string> mediaKindOfMid(const std::string& sdp, const std::string& mid);

}  // namespace quatrima::media
