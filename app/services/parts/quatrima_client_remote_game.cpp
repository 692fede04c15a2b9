/*
 * Sends two remote-game messages to the server, one announcing this desktop and one asking for the
 * device list, and both return silently while the state holds no user. Incoming remote-game
 * messages get empty handlers.
 */
#include "app/services/parts/quatrima_client_remote_game.h"

#include <nlohmann/json.hpp>

#include "app/services/parts/message_dispatcher.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

void QuatrimaClientRemoteGame::registerHandlers(MessageDispatcher& dispatcher) {
  // The remote-game messages arrive with the remote game controller; until then they change
  // nothing.
  for (const char* type : {"remoteGameDevices", "remoteGameCommand", "remoteGameCommandResult"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

void QuatrimaClientRemoteGame::_announceRemoteGameAvailability() {
  if (!client_.state().user().has_value()) return;
  // The four capabilities go out even when enabled is false, so the flag alone carries the on or
  // off choice.
  client_._send({{"type", "setRemoteGameControlAvailability"},
                 {"enabled", client_.state().remoteGameControlEnabled()},
                 {"capabilities", {"cs2", "movement", "serverJoin", "desktopTools"}}});
}

void QuatrimaClientRemoteGame::requestRemoteGameDevices() {
  if (!client_.state().user().has_value()) return;
  client_._send({{"type", "listRemoteGameDevices"}});
}

}  // namespace quatrima
