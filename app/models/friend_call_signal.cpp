/*
 * Decodes a signal by trying the microphone report, then the speaking report, and hands whatever
 * fits neither to SignalPayload; toJson tests the forms in the same order.
 */
#include "app/models/friend_call_signal.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

FriendCallSignal FriendCallSignal::fromJson(const nlohmann::json& data) {
  FriendCallSignal signal;
  if (const nlohmann::json* mic = firstPresent(data, {"micState"}); mic != nullptr && mic->is_object()) {
    signal.micMuted = readTrueOnly(*mic, {"muted"});
  } else if (const nlohmann::json* speaking = firstPresent(data, {"speaking"}); speaking != nullptr && speaking->is_boolean()) {
    signal.speaking = speaking->get<bool>();
  } else {
    signal.media = SignalPayload::fromJson(data);
  }
  return signal;
}

nlohmann::json FriendCallSignal::toJson() const {
  // Tests whether a report is held, not its value, so a false (microphone opened) is still sent.
  if (micMuted) return {{"micState", {{"muted", *micMuted}}}};
  if (speaking) return {{"speaking", *speaking}};
  return media.toJson();
}

}  // namespace quatrima
