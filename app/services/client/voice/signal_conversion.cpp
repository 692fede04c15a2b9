/*
 * Copies session descriptions and ICE candidates field by field between the signal structs and the
 * media engine's types, bounding the line index on the way in.
 */
#include "app/services/client/voice/signal_conversion.h"

#include <algorithm>
#include <cstdint>

namespace quatrima {

media::SessionDescription toEngine(const SignalDescription& description) {
  return media::SessionDescription{description.type, description.sdp};
}

media::IceCandidate toEngine(const SignalCandidate& candidate) {
  // For example, -1 becomes 0 and 70000 becomes 65536, so the narrowing to int cannot overflow.
  const auto index = static_cast<int>(std::clamp<std::int64_t>(candidate.sdpMLineIndex, 0, 1 << 16));
  return media::IceCandidate{candidate.candidate, candidate.sdpMid, index};
}

SignalPayload descriptionPayload(const media::SessionDescription& description) {
  SignalPayload payload;
  // The text comes first here and the type second, the reverse of the engine's struct.
  payload.description = SignalDescription{description.sdp, description.type};
  return payload;
}

}  // namespace quatrima
