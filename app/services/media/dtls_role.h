// The DTLS role ("a=setup") a connection settled on in its first negotiation, kept in every
// later one. webrtcbin answers a later offer with "active" whatever it was before, and repeats
// in a later offer of its own the role of the last answer it wrote: a libwebrtc peer refuses
// both ("Failed to set SSL role for the transport", "Offerer must use current negotiated role"),
// so once either side had renegotiated (a camera, a screen), nothing more could be added. Later
// answers keep the settled role; later offers leave the choice to the answerer ("actpass"), as
// libwebrtc's own offers do.
#pragma once

#include <optional>
#include <string>

namespace quatrima::media {

// The own role ("active" or "passive") from the last completed negotiation: the own answer's
// "a=setup", or the opposite of the peer's answer to the own offer. None before one completed.
std::optional<std::string> settledDtlsRole(const std::string& localType, const std::string& localSdp,
                                           const std::string& remoteSdp);
// `sdp` with each "a=setup:active" or "a=setup:passive" line set to `setup`.
std::string withDtlsSetup(std::string sdp, const std::string& setup);

}  // namespace quatrima::media
