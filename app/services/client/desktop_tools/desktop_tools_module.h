// Desktop tools: global input (the in-app hardware keyboard handler, X11 hot keys and the
// desktop portal's shortcuts on Wayland), remote control of a desktop, the remote game
// controller, the overlay and visual triggers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/models/remote_control_request.h"
#include "app/platform/hot_key_service.h"

#include "app/services/client/core/client_events.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/desktop_tools/remote_desktop_service.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// What the global shortcut keys do to the voice; the facade wires them to the voice module.
struct VoiceShortcuts {
  std::function<bool()> pushToTalkPressed;
  // A press of the push-to-talk key in push-to-talk mode: opens or closes the microphone.
  std::function<void()> pushToTalkKeyPressed;
  // Closes a microphone the push-to-talk key opened.
  std::function<void()> releasePushToTalk;
  std::function<void()> toggleMute;
  std::function<void()> toggleDeafen;
};

class DesktopToolsModule final : public ClientModule, public DesktopInputControl,
                                 public ScreenShareRemoteControl {
 public:
  explicit DesktopToolsModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "desktop_tools"; }

  qtk::BroadcastStream<GlobalInputEvent>& globalInputEvents() { return globalInputEvents_; }
  qtk::BroadcastStream<std::monostate>& windowToggleRequests() { return windowToggleRequests_; }
  qtk::BroadcastStream<std::monostate>& remoteInputReleaseRequests() { return remoteInputReleaseRequests_; }
  // The main window was hidden or changed its size state: the remote-control viewer lets go of
  // the keyboard and pointer it captured. Nothing once the client is disposed.
  void releaseRemoteInputCapture();

  // At least one global shortcut is registered.
  bool globalInputAvailable() const { return globalInputAvailable_; }
  // Every key goes to the global input stream (shortcut recording).
  bool globalInputCapture() const { return globalInputCapture_; }
  // Switches the capture on or off (nothing once the client is disposed); the shortcut fields
  // and the key test switch it on while they wait for a key. Switching it on releases a held
  // push-to-talk. The shortcuts are registered again either way.
  void setGlobalInputCapture(bool on);
  // A key pressed in the app window: dispatched like a global key while the capture is on.
  // An event without a key or signature is dropped.
  void windowKeyPressed(const GlobalInputEvent& event);
  // The one way in of every key event: published on globalInputEvents (and a press recorded),
  // then, unless the capture is on, its action runs (the window key, push-to-talk, mute,
  // deafen). Nothing once disposed or without a key or signature.
  void dispatchGlobalInputEvent(const GlobalInputEvent& event);
  bool hardwareInputInstalled() const { return hardwareInputInstalled_; }

  // The remote-control requests waiting for an answer, read by the remote-control panel.
  const std::optional<RemoteControlRequest>& incomingRemoteControlRequest() const { return incomingRequest_; }
  const std::optional<RemoteControlRequest>& outgoingRemoteControlRequest() const { return outgoingRequest_; }
  // The last remote-control notice; the app shell shows it when the serial changes.
  const std::string& remoteControlNotice() const { return remoteControlNotice_; }
  std::int64_t remoteControlNoticeSerial() const { return remoteControlNoticeSerial_; }

  // Signed in: asks for the desktops the controller can drive.
  void requestRemoteGameDevices();
  // Sends a game command ("cs2_start", "valorant_stop", ...) to the desktop `targetClientId`
  // and says so on the status line; `visualId` (the chosen agent) only when not empty. Nothing
  // without a target.
  void sendRemoteGameCommand(const std::string& action, const std::string& targetClientId,
                             const std::string& visualId = "");

  // Asks `targetUserId` for a remote-control session: to control their desktop when
  // `wantsControl`, else that they control this one. Refused with a status line while a
  // session or a request either way exists.
  void requestRemoteControl(const std::string& targetUserId, bool wantsControl);

  // ---- ScreenShareRemoteControl ----
  void cancelScreenShareControlRequest() override;
  qtk::Future<void> endScreenShareControl(const std::string& role, const std::string& peerClientId) override;

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // The remote desktop services and the alerts the handlers use; the facade wires both.
  void useRemoteDesktop(RemoteDesktopService& remote) { remote_ = &remote; }
  void useAlerts(AppAlerts& alerts) { alerts_ = &alerts; }
  // The desktop's system-wide hot keys (none: no global shortcuts) and what they do to voice.
  void useHotKeys(std::shared_ptr<platform::HotKeyService> hotKeys) { hotKeys_ = std::move(hotKeys); }
  void useVoiceShortcuts(VoiceShortcuts voice) { shortcutVoice_ = std::move(voice); }

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onConnectAttempt() override;
  qtk::Future<void> prepareConnection() override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  void handleRemoteControlIncoming(const nlohmann::json& frame);
  void handleRemoteControlAccepted(const nlohmann::json& frame);
  void handleRemoteControlRejected(const nlohmann::json& frame);
  void handleRemoteControlEnded();
  void handleRemoteGameCommand(const nlohmann::json& frame);
  // Answers a remote game command ("running", "stopped", "done", "failed" or "denied"); a
  // command without an id is not answered.
  void sendRemoteGameResult(const std::string& action, const std::string& commandId, const std::string& message,
                            const std::string& status);
  // Stores the rejection notice, with a desktop notification and a sound.
  void notifyRemoteControlRejected(const std::string& text);
  // Stores the end notice and shows it, unless the previous one is less than two seconds old.
  void notifyRemoteControlEnded(const std::string& text);

  // Signed in: tells the server whether this desktop accepts remote game commands, and which.
  void announceRemoteGameAvailability() override;
  // Registers the configured shortcuts again, from nothing; a key the desktop refuses is left
  // out. On Wayland none are registered (no hot keys there). Failures stay inside.
  qtk::Future<void> configureNativeGlobalInput();
  qtk::Future<void> configureGlobalShortcuts() override { return configureNativeGlobalInput(); }
  // Lets every registered hot key go; global input is unavailable from then on.
  qtk::Future<void> unregisterHotKeys();
  // Ends the running remote-control session; `tellServer` sends "remoteControlEnd".
  qtk::Future<void> closeRemoteControlSession(bool tellServer) { return remote_->closeRemoteControlSession(tellServer); }

  ClientContext& context_;
  DetachedRemoteDesktop detachedRemote_;
  RemoteDesktopService* remote_ = &detachedRemote_;
  AppAlerts* alerts_ = nullptr;
  std::optional<RemoteControlRequest> incomingRequest_;
  std::optional<RemoteControlRequest> outgoingRequest_;
  // What the server said of the session it last started here; read only while one runs.
  std::string sessionRole_;
  std::string sessionSource_;
  std::string remoteControlNotice_;
  std::int64_t remoteControlNoticeSerial_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastEndNoticeAt_;
  // This desktop told the server it takes remote game commands in this session.
  bool remoteGameAnnounced_ = false;
  qtk::BroadcastStream<GlobalInputEvent> globalInputEvents_;
  qtk::BroadcastStream<std::monostate> windowToggleRequests_;
  qtk::BroadcastStream<std::monostate> remoteInputReleaseRequests_;
  std::shared_ptr<platform::HotKeyService> hotKeys_;
  VoiceShortcuts shortcutVoice_;
  std::vector<std::string> registeredHotKeys_;
  // Requests to register the keys again, and whether a pass is running.
  std::uint64_t configureRequests_ = 0;
  bool configuring_ = false;
  bool globalInputAvailable_ = false;
  bool globalInputCapture_ = false;
  bool hardwareInputInstalled_ = false;
  qtk::Timer runtimeMonitorTimer_;
};

}  // namespace quatrima
