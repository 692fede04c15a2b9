#include "app/services/client/desktop_tools/desktop_tools_module.h"

#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/core/outgoing_frame.h"

namespace quatrima {

void DesktopToolsModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) {
  // The remote-control and remote-game messages arrive with their handlers; until then they
  // change nothing.
  for (const char* type : {"remoteControlIncoming", "remoteControlOutgoing", "remoteControlAccepted",
                           "remoteControlRejected", "remoteControlCancelled", "remoteControlSignal",
                           "remoteControlEnded", "remoteGameDevices", "remoteGameCommand", "remoteGameCommandResult"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
  // This message's capabilities are the desktop's remote-game capabilities, a list.
  envelope.keepCapabilitiesOf("setRemoteGameControlAvailability");
}

// The handler installs itself once; later attempts change nothing.
void DesktopToolsModule::onConnectAttempt() { hardwareInputInstalled_ = true; }

qtk::Future<void> DesktopToolsModule::prepareConnection() { return configureNativeGlobalInput(); }

void DesktopToolsModule::onSignedIn(const SignedIn&) {
  announceRemoteGameAvailability();
  requestRemoteGameDevices();
}

void DesktopToolsModule::onSessionEnded(SessionEndReason reason) {
  if (reason == SessionEndReason::revoked || reason == SessionEndReason::accountDeleted) {
    closeRemoteControlSession(false);
  }
}

void DesktopToolsModule::dispose() {
  globalInputCapture_ = false;
  hardwareInputInstalled_ = false;
  unregisterHotKeys();
  runtimeMonitorTimer_.cancel();
  globalInputEvents_.close();
  windowToggleRequests_.close();
  remoteInputReleaseRequests_.close();
  closeRemoteControlSession(false);
}

void DesktopToolsModule::addDiagnostics(DiagnosticFacts& facts) const {
  facts.globalInputAvailable = globalInputAvailable_;
  facts.globalInputCapture = globalInputCapture_;
}

void DesktopToolsModule::announceRemoteGameAvailability() {
  if (!context_.state().user().has_value()) return;
  context_.send({{"type", "setRemoteGameControlAvailability"},
                 {"enabled", context_.state().remoteGameControlEnabled()},
                 {"capabilities", {"cs2", "movement", "serverJoin", "desktopTools"}}});
}

void DesktopToolsModule::requestRemoteGameDevices() {
  if (!context_.state().user().has_value()) return;
  context_.send({{"type", "listRemoteGameDevices"}});
}

qtk::Future<void> DesktopToolsModule::unregisterHotKeys() {
  globalInputAvailable_ = false;
  return qtk::Future<void>::ready();
}

}  // namespace quatrima
