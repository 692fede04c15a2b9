// Remote control of another member's desktop and of this one: requests, the session and its
// input channel.
#pragma once

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientRemoteControl {
 public:
  explicit QuatrimaClientRemoteControl(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // Ends the running session; `tellServer` sends "remoteControlEnd".
  qtk::Future<void> _closeRemoteControlSession(bool tellServer);

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
