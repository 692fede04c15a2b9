// The server's signal payloads as the media engine takes them, and back.
#pragma once

#include "app/models/media_messages.h"
#include "app/services/media/media_types.h"

namespace quatrima {

media::SessionDescription toEngine(const SignalDescription& description);
// The line index is clamped: a peer's out-of-range number must not wrap into a valid line.
media::IceCandidate toEngine(const SignalCandidate& candidate);
SignalPayload descriptionPayload(const media::SessionDescription& description);

}  // namespace quatrima
