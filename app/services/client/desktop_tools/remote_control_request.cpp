// Asking another user for a remote-control session: one session or request at a time.
#include "app/services/client/desktop_tools/desktop_tools_module.h"

namespace quatrima {

void DesktopToolsModule::requestRemoteControl(const std::string& targetUserId, bool wantsControl) {
  if (incomingRequest_ || outgoingRequest_ || remote_->remoteControlPeer()) {
    context_.setStatusMessage("Zaten devam eden bir uzaktan kontrol işlemi var.");
    context_.notify();
    return;
  }
  // The target first, then the mode, as the service documents the request.
  context_.sendOrdered(nlohmann::ordered_json{{"type", "remoteControlRequest"},
                                              {"targetUserId", targetUserId},
                                              {"mode", wantsControl ? "control_target" : "request_control_of_me"}});
}

}  // namespace quatrima
