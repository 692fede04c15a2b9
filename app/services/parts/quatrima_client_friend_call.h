// One-to-one friend calls: ringing, the call's peer connection and the call messages.
#pragma once

#include <string>

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientFriendCall {
 public:
  explicit QuatrimaClientFriendCall(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // Ends the running call; `tellServer` sends "friendCallEnd". The call state ends with `status`.
  qtk::Future<void> _closeFriendCallSession(bool tellServer, std::string status = "Özel görüşme sona erdi.");

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
