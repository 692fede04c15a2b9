#include "app/services/parts/quatrima_client_friend_call.h"

#include <nlohmann/json.hpp>

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

void QuatrimaClientFriendCall::registerHandlers(MessageDispatcher& dispatcher) {
  // The call messages arrive with friend calls; until then they change nothing.
  for (const char* type : {"friendCallIncoming", "friendCallOutgoing", "friendCallAccepted", "friendCallRejected",
                           "friendCallEnded", "friendSignal"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

qtk::Future<void> QuatrimaClientFriendCall::_closeFriendCallSession(bool, std::string) {
  return qtk::Future<void>::ready();
}

}  // namespace quatrima
