/*
 * Keeps the sound-stage transfer fields and passes their message on to the client's status, while
 * the listening and sound-stage messages of the server get empty handlers.
 */
#include "app/services/parts/quatrima_client_shared_media.h"

#include <nlohmann/json.hpp>

#include "app/services/parts/message_dispatcher.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

void QuatrimaClientSharedMedia::registerHandlers(MessageDispatcher& dispatcher) {
  // The listening and sound-stage messages arrive with shared media; until then they change
  // nothing.
  for (const char* type : {"channelListeningState", "youtubeSearchResults", "youtubeSearchError",
                           "channelListeningControlRequestSent", "channelListeningControlRequestResult",
                           "soundStagePlay", "soundStageClips", "soundStagePermission", "soundStageImportSuccess"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

// The two unnamed optionals, progress and succeeded, are accepted but have no effect.
void QuatrimaClientSharedMedia::_setSoundStageTransfer(bool active, const std::string& kind, const std::string& message,
                                                       std::optional<double>, std::optional<bool>, bool announce) {
  soundStageTransferActive = active;
  soundStageTransferKind = kind;
  soundStageTransferMessage = message;
  // Ending a transfer cancels the watchdog; starting one does not arm it here.
  if (!active) soundStageWatchdog.cancel();
  // Grows only on announce, so a repeated identical message still yields a new serial.
  if (announce) ++soundStageTransferSerial;
  client_.setStatusMessage(message);
}

}  // namespace quatrima
