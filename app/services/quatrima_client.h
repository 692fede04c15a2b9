// QuatrimaClient: the one long-lived client object of the app module, and the facade through
// which screens reach the client.
//
// The root view creates it at start and disposes it at the end; every screen holds a reference,
// reads its immutable snapshot state(), calls the commands of its feature modules (rooms(),
// voice(), ...) and rebuilds when it notifies. Behind it sit the core (connection, state,
// dispatcher, heartbeat, reconnect) and the feature modules, each in its own folder under
// app/services/client/; this is the one place that knows all of them and wires them together.
//
// Lifetime: everything runs on the one event loop. After dispose() the client notifies nobody,
// sends nothing and starts no connection; asynchronous work still in flight re-reads the life
// token after each wait and stops. Destroying the client disposes it first.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/models/quatrima_state.h"
#include "app/models/server_session_messages.h"
#include "app/services/client/core/client_events.h"
#include "app/services/client/core/client_text.h"
#include "app/services/client/core/tick_counter.h"
#include "app/services/client/settings/settings_devices.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

class AudioPlayer;
class ClientCore;
class DesktopToolsModule;
class DiagnosticsService;
class E2eModule;
class FilesModule;
class NotificationsModule;
class OutboxModule;
class RemoteReports;
class RoomsModule;
class SessionModule;
class SettingsModule;
class SocialModule;
class VoiceModule;
enum class ConnectionPhase;

namespace media {
class MediaEngine;
}  // namespace media

namespace platform {
class PreferenceStore;
class HotKeyService;
class ProcessLauncher;
class SecureStore;
}  // namespace platform

// What the client is wired to. Production leaves every member empty but the media engine;
// tests inject their own.
struct QuatrimaClientConfig {
  // The WebSocket endpoint. Empty: $QUATRIMA_SERVER_URL when set, else the built-in endpoint.
  std::string serverUrl;
  // The one trusted TLS root. Empty: the bundled ISRG Root X1 beside the program.
  std::filesystem::path trustedRootPem;
  // The app's preferences; empty: the process-wide preferences file.
  std::shared_ptr<platform::PreferenceStore> preferences;
  // The secure credential store; empty: the desktop's Secret Service.
  std::shared_ptr<platform::SecureStore> secureStore;
  // Starts external programs (notifications, openers); empty: real subprocesses.
  std::shared_ptr<platform::ProcessLauncher> launcher;
  // Makes the player of one app sound; empty: GStreamer players.
  std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;
  // The diagnostics log; null: DiagnosticsService::instance().
  DiagnosticsService* diagnostics = nullptr;
  // The crash and start-up report queue; null: RemoteReports::instance().
  RemoteReports* remoteReports = nullptr;
  // The microphone loopback, the audio devices, the media engine and the autostart location.
  SettingsDevices settingsDevices;
  // The media engine voice, calls and files run on. Empty: none, and joining a voice channel
  // does nothing (the program passes the GStreamer engine).
  std::shared_ptr<media::MediaEngine> mediaEngine;
  // The desktop's system-wide hot keys the voice and window keys are registered with. Empty:
  // no global shortcuts (the program passes the runner's hot-key channel).
  std::shared_ptr<platform::HotKeyService> hotKeys;
};

class QuatrimaClient : public qtk::ChangeNotifier {
 public:
  explicit QuatrimaClient(QuatrimaClientConfig config = {});
  ~QuatrimaClient() override;
  QuatrimaClient(const QuatrimaClient&) = delete;
  QuatrimaClient& operator=(const QuatrimaClient&) = delete;

  // ---- Snapshot and notification ---------------------------------------------------------
  const QuatrimaState& state() const;
  const QuatrimaStatePtr& statePtr() const;
  // Moves at every write of the state (a snapshot only the client holds is changed in place, so
  // its identity does not tell): a binding that read the state at one revision and finds it
  // again knows nothing in the state changed since. Never 0, so a reader can start from 0.
  std::uint64_t stateRevision() const;
  // Notifies the listeners unless the client is disposed.
  void notifyListeners();
  // Puts `text` on the status line and notifies.
  void setStatusMessage(std::string text);

  // ---- Connection ---------------------------------------------------------------------------
  // Starts a connection attempt, or returns the running one. Completes when the socket is open
  // and subscribed, or the attempt failed and a reconnect was scheduled; fails when the
  // preparation before opening the socket failed.
  qtk::Future<void> connect();
  // Connects at once, skipping the back-off (the connection-lost overlay's button).
  qtk::Future<void> reconnectNow();

  ConnectionPhase connectionPhase() const;
  bool isConnecting() const;
  bool connectionLost() const;
  bool disposed() const;
  const std::string& serverUrl() const;
  // "https://host[:port]" of the endpoint, for the HTTP calls of the modules and screens.
  std::string httpOrigin() const;
  // The one root the socket trusts, which the HTTP calls to the same origin trust too.
  const std::filesystem::path& trustedRootPem() const;
  const std::string& deviceId() const;
  int reconnectAttempt() const;
  bool restorePending() const;
  // What the server's last "welcome" offered.
  const ServerCapabilities& capabilities() const;
  // What starts external programs (a link opened from a chat).
  std::shared_ptr<platform::ProcessLauncher> processLauncher() const;
  // A signed-in user has a privacy notice version to acknowledge.
  bool privacyNoticePending() const;
  // The 38 entries the diagnostics screen shows, in their fixed order; no connection id.
  nlohmann::ordered_json diagnosticSnapshot() const;

  // ---- Counters and streams screens listen to -------------------------------------------------
  TickCounter& levelTick();
  TickCounter& speakingTick();
  qtk::BroadcastStream<GlobalInputEvent>& globalInputEvents();
  qtk::BroadcastStream<std::monostate>& windowToggleRequests();
  qtk::BroadcastStream<std::monostate>& remoteInputReleaseRequests();
  qtk::BroadcastStream<LiveFileTransferEvent>& fileTransferEvents();

  // ---- Feature modules: their public commands and what screens read --------------------------
  SessionModule& session() { return *session_; }
  SocialModule& social() { return *social_; }
  RoomsModule& rooms() { return *rooms_; }
  OutboxModule& outbox() { return *outbox_; }
  E2eModule& e2e() { return *e2e_; }
  VoiceModule& voice() { return *voice_; }
  FilesModule& files() { return *files_; }
  DesktopToolsModule& desktopTools() { return *desktopTools_; }
  SettingsModule& settings() { return *settings_; }
  NotificationsModule& notifications() { return *notifications_; }

  // Ends the client: completes what waits on it, stops every timer, closes the socket, the
  // streams and every session, without telling the server. Called once, by the root view.
  void dispose();

 private:
  friend class QuatrimaClientTestAccess;

  std::unique_ptr<ClientCore> core_;
  std::unique_ptr<SessionModule> session_;
  std::unique_ptr<SocialModule> social_;
  std::unique_ptr<RoomsModule> rooms_;
  std::unique_ptr<OutboxModule> outbox_;
  std::unique_ptr<E2eModule> e2e_;
  std::unique_ptr<VoiceModule> voice_;
  std::unique_ptr<FilesModule> files_;
  std::unique_ptr<DesktopToolsModule> desktopTools_;
  std::unique_ptr<SettingsModule> settings_;
  std::unique_ptr<NotificationsModule> notifications_;
};

}  // namespace quatrima
