// Remote control tied to a screen share: the share or the watching that carried it ends it.
#include "app/services/client/desktop_tools/desktop_tools_module.h"

namespace quatrima {

void DesktopToolsModule::cancelScreenShareControlRequest() {
  if (!outgoingRequest_ || !outgoingRequest_->fromScreenShare()) return;
  context_.send({{"type", "remoteControlCancel"}, {"requestId", outgoingRequest_->requestId}});
  outgoingRequest_.reset();
  incomingRequest_.reset();
  context_.notify();
}

qtk::Future<void> DesktopToolsModule::endScreenShareControl(const std::string& role, const std::string& peerClientId) {
  const std::optional<RoomUser> peer = remote_->remoteControlPeer();
  if (!peer || sessionSource_ != "screenShare" || sessionRole_ != role) return qtk::Future<void>::ready();
  if (!peerClientId.empty() && peer->id != peerClientId) return qtk::Future<void>::ready();
  return closeRemoteControlSession(true);
}

}  // namespace quatrima
