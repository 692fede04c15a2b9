/*
 * Registers empty handlers for the remote-control message types, so dispatching one changes no
 * state here, and answers a request to close a session with an already completed future, sending
 * nothing whatever the flag says.
 */
#include "app/services/parts/quatrima_client_remote_control.h"

#include <nlohmann/json.hpp>

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

void QuatrimaClientRemoteControl::registerHandlers(MessageDispatcher& dispatcher) {
  // The remote-control messages arrive with remote control; until then they change nothing.
  for (const char* type : {"remoteControlIncoming", "remoteControlOutgoing", "remoteControlAccepted",
                           "remoteControlRejected", "remoteControlCancelled", "remoteControlSignal",
                           "remoteControlEnded"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

qtk::Future<void> QuatrimaClientRemoteControl::_closeRemoteControlSession(bool) { return qtk::Future<void>::ready(); }

}  // namespace quatrima
