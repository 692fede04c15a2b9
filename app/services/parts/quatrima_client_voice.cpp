#include "app/services/parts/quatrima_client_voice.h"

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

void QuatrimaClientVoice::registerHandlers(MessageDispatcher& dispatcher) {
  // The voice messages arrive with the voice mesh; until then they change nothing. "speaking"
  // only repaints the speaking rings and so never notifies.
  for (const char* type : {"channelJoined", "voicePullRequested", "channelLeft", "signal"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
  dispatcher.on("speaking", [](const nlohmann::json&) {}, MessageDispatcher::Notify::never);
}

qtk::Future<void> QuatrimaClientVoice::joinVoice(const std::string&) { return qtk::Future<void>::ready(); }

qtk::Future<void> QuatrimaClientVoice::_stopVoiceLocal(bool, bool) { return qtk::Future<void>::ready(); }

void QuatrimaClientVoice::_completeIceRefreshWait() {
  if (iceRefreshWaiter && !iceRefreshWaiter->isCompleted()) iceRefreshWaiter->complete();
}

}  // namespace quatrima
