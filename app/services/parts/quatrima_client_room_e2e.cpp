/*
 * Routes four channel-key message types to member handlers whose bodies are empty in the header,
 * so they change nothing.
 */
#include "app/services/parts/quatrima_client_room_e2e.h"

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

void QuatrimaClientRoomE2e::registerHandlers(MessageDispatcher& dispatcher) {
  // These lambdas keep a bare this, so the object must outlive any dispatch.
  dispatcher.on("channelKeys", [this](const nlohmann::json& frame) { _roomE2eHandleChannelKeys(frame); });
  dispatcher.on("channelEpochCreated", [this](const nlohmann::json& frame) { _roomE2eHandleEpochCreated(frame); });
  dispatcher.on("channelKeysChanged", [this](const nlohmann::json& frame) { _roomE2eHandleKeysChanged(frame); });
  dispatcher.on("channelKeyRequest", [this](const nlohmann::json& frame) { _roomE2eHandleKeyRequest(frame); });
}

}  // namespace quatrima
