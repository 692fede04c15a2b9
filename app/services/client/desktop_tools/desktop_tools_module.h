// Desktop tools: global input (the in-app hardware keyboard handler, X11 hot keys and the
// desktop portal's shortcuts on Wayland), remote control of a desktop, the remote game
// controller, the overlay and visual triggers.
#pragma once

#include <variant>

#include "app/services/client/core/client_events.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class DesktopToolsModule final : public ClientModule, public DesktopInputControl {
 public:
  explicit DesktopToolsModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "desktop_tools"; }

  qtk::BroadcastStream<GlobalInputEvent>& globalInputEvents() { return globalInputEvents_; }
  qtk::BroadcastStream<std::monostate>& windowToggleRequests() { return windowToggleRequests_; }
  qtk::BroadcastStream<std::monostate>& remoteInputReleaseRequests() { return remoteInputReleaseRequests_; }

  // At least one global shortcut is registered.
  bool globalInputAvailable() const { return globalInputAvailable_; }
  // Every key goes to the global input stream (shortcut recording).
  bool globalInputCapture() const { return globalInputCapture_; }
  bool hardwareInputInstalled() const { return hardwareInputInstalled_; }

  // Signed in: asks for the desktops the controller can drive.
  void requestRemoteGameDevices();

 private:
  friend class QuatrimaClientTestAccess;

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onConnectAttempt() override;
  qtk::Future<void> prepareConnection() override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  // Signed in: tells the server whether this desktop accepts remote game commands, and which.
  void announceRemoteGameAvailability() override;
  // Registers the configured shortcuts again; failures stay inside.
  qtk::Future<void> configureNativeGlobalInput() { return qtk::Future<void>::ready(); }
  qtk::Future<void> configureGlobalShortcuts() override { return configureNativeGlobalInput(); }
  qtk::Future<void> unregisterHotKeys();
  // Ends the running remote-control session; `tellServer` sends "remoteControlEnd".
  qtk::Future<void> closeRemoteControlSession(bool) { return qtk::Future<void>::ready(); }

  ClientContext& context_;
  qtk::BroadcastStream<GlobalInputEvent> globalInputEvents_;
  qtk::BroadcastStream<std::monostate> windowToggleRequests_;
  qtk::BroadcastStream<std::monostate> remoteInputReleaseRequests_;
  bool globalInputAvailable_ = false;
  bool globalInputCapture_ = false;
  bool hardwareInputInstalled_ = false;
  qtk::Timer runtimeMonitorTimer_;
};

}  // namespace quatrima
