// A remote-control request this desktop received or sent, kept until it is answered.
#pragma once

#include <string>

#include "app/models/room_user.h"

namespace quatrima {

struct RemoteControlRequest {
  std::string requestId;
  std::string mode = "control_target";
  std::string source = "friend";
  RoomUser user;  // the other party

  // Someone offers control of the screen they share.
  bool fromScreenShare() const { return source == "screenShare"; }
  // The one who asked wants to control the other's desktop.
  bool requesterWantsControl() const { return mode == "control_target"; }

  bool operator==(const RemoteControlRequest&) const = default;
};

}  // namespace quatrima
