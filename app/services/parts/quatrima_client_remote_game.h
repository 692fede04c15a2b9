// The remote game controller: this desktop offered to it, the desktops it can drive, and the
// commands it carries out.
#pragma once

#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientRemoteGame {
 public:
  explicit QuatrimaClientRemoteGame(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // Signed in: tells the server whether this desktop accepts remote game commands, and which.
  void _announceRemoteGameAvailability();
  // Signed in: asks for the desktops the controller can drive.
  void requestRemoteGameDevices();

  qtk::Timer runtimeMonitorTimer;

 private:
  QuatrimaClient& client_;
};

}  // namespace quatrima
