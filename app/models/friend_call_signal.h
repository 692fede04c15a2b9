// The "data" of a "friendSignal", decoded: the peer's microphone report, its speaking report,
// or one of the connection's payloads (a description, a candidate, a media-kind notice). The
// first form present with the right shape is the signal; anything else is empty and dropped.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/models/media_messages.h"

namespace quatrima {

struct FriendCallSignal {
  // {"micState": {"muted": flag}}: the peer closed (true) or opened its microphone.
  std::optional<bool> micMuted;
  // {"speaking": flag}.
  std::optional<bool> speaking;
  // Everything else a call's connection reads.
  SignalPayload media;

  bool empty() const { return !micMuted && !speaking && media.empty(); }
  static FriendCallSignal fromJson(const nlohmann::json& data);
  // The wire form of "data".
  nlohmann::json toJson() const;
};

}  // namespace quatrima
