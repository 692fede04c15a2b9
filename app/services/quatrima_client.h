// QuatrimaClient: the one long-lived client object of the app module.
//
// The root view creates it at start and disposes it at the end; every screen holds a reference,
// reads its immutable snapshot state(), calls its operations and rebuilds when it notifies.
//
// The object is a small core plus member groups. The core owns the server connection (socket,
// session token, device id), the snapshot, _send, the generation counter, the heartbeat, the
// reconnect with its back-off and the restore after a reconnect, the tick counters and the
// event streams. Each member group (protocol(), commands(), outbox(), settings(), voice(), ...)
// is its own object sharing this core; screens reach a group through the client. Members whose
// names start with an underscore are the client's own plumbing between the core and its groups.
//
// Lifetime: everything runs on the one event loop. After dispose() the client notifies nobody,
// sends nothing and starts no connection; asynchronous work still in flight re-reads
// disposed() after each wait and stops. Destroying the client disposes it first.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/preference_store.h"
#include "app/platform/process_launcher.h"
#include "app/platform/secure_store.h"
#include "app/services/parts/client_events.h"
#include "app/services/parts/tick_counter.h"
#include "app/services/quatrima_state.h"
#include "app/services/websocket_connector_io.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class DiagnosticsService;
class RemoteReports;
class QuatrimaClientAppActivity;
class QuatrimaClientCamera;
class QuatrimaClientCommands;
class QuatrimaClientE2e;
class QuatrimaClientFileTransfer;
class QuatrimaClientFriendCall;
class QuatrimaClientLinuxInput;
class QuatrimaClientOutbox;
class QuatrimaClientProtocol;
class QuatrimaClientPush;
class QuatrimaClientRemoteControl;
class QuatrimaClientRemoteGame;
class QuatrimaClientRoomE2e;
class QuatrimaClientScreenShare;
class QuatrimaClientSettings;
class QuatrimaClientSharedMedia;
class QuatrimaClientVisualTriggers;
class QuatrimaClientVoice;

// What the client is wired to. Production leaves every member empty; tests inject their own.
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
  // The diagnostics log; null: DiagnosticsService::instance().
  DiagnosticsService* diagnostics = nullptr;
  // The crash and start-up report queue; null: RemoteReports::instance().
  RemoteReports* remoteReports = nullptr;
};

// Texts and limits of the connection that other parts and tests refer to.
namespace client_text {
inline constexpr const char* kSessionKey = "quatrima_session";
inline constexpr const char* kDeviceIdKey = "quatrima_device_id";
inline constexpr const char* kConnecting = "Sunucuya bağlanılıyor…";
inline constexpr const char* kConnectFailedPrefix = "Bağlantı kurulamadı: ";
inline constexpr const char* kServerUnreachable = "Sunucuya ulaşılamıyor.";
inline constexpr const char* kConnectionDropped = "Bağlantı koptu. Yeniden deneniyor…";
inline constexpr const char* kHeartbeatSilent = "Bağlantı yanıt vermiyor. Yeniden bağlanılıyor…";
inline constexpr const char* kRestoring = "Önceki oda ve ses bağlantısı geri yükleniyor…";
inline constexpr const char* kRestoreFailed = "Bağlantı kuruldu ancak önceki oda geri açılamadı.";
inline constexpr const char* kRestored = "Bağlantı ve oda geri yüklendi.";
inline constexpr const char* kNoServerAnswer = "Sunucudan yanıt gelmedi. Bağlantını kontrol edip tekrar dene.";
}  // namespace client_text

inline constexpr std::chrono::seconds kHeartbeatInterval{12};
inline constexpr std::chrono::seconds kHeartbeatSilenceLimit{38};
inline constexpr std::chrono::seconds kRestoreLimit{18};
inline constexpr std::chrono::seconds kAppActivityPollInterval{5};

class QuatrimaClient : public qtk::ChangeNotifier {
 public:
  explicit QuatrimaClient(QuatrimaClientConfig config = {});
  ~QuatrimaClient() override;
  QuatrimaClient(const QuatrimaClient&) = delete;
  QuatrimaClient& operator=(const QuatrimaClient&) = delete;

  // ---- Snapshot and notification ---------------------------------------------------------
  const QuatrimaState& state() const { return *state_; }
  const QuatrimaStatePtr& statePtr() const { return state_; }
  // Replaces the snapshot without notifying (the dispatcher notifies once per frame).
  void setState(QuatrimaStatePtr state) { state_ = std::move(state); }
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

  bool isConnecting() const { return connectFuture_.has_value(); }
  bool connectionLost() const { return connectionLost_; }
  bool disposed() const { return life_->disposed; }
  const std::string& serverUrl() const { return serverUrl_; }
  // "https://host[:port]" of the endpoint, for the HTTP calls of other parts.
  std::string httpOrigin() const;
  const std::string& sessionToken() const { return sessionToken_; }
  const std::string& deviceId() const { return deviceId_; }
  int reconnectAttempt() const { return reconnectAttempt_; }
  bool restorePending() const { return restorePending_; }

  // ---- Plain fields screens read ------------------------------------------------------------
  TickCounter& levelTick() { return levelTick_; }
  TickCounter& speakingTick() { return speakingTick_; }
  qtk::BroadcastStream<GlobalInputEvent>& globalInputEvents() { return globalInputEvents_; }
  qtk::BroadcastStream<std::monostate>& windowToggleRequests() { return windowToggleRequests_; }
  qtk::BroadcastStream<std::monostate>& remoteInputReleaseRequests() { return remoteInputReleaseRequests_; }
  qtk::BroadcastStream<LiveFileTransferEvent>& fileTransferEvents() { return fileTransferEvents_; }
  const nlohmann::json& windowsAudioPolicy() const { return windowsAudioPolicy_; }
  // A signed-in user has a privacy notice version to acknowledge.
  bool privacyNoticePending() const;
  // The 38 entries the diagnostics screen shows, in their fixed order; no connection id.
  nlohmann::ordered_json diagnosticSnapshot() const;

  // ---- Member groups --------------------------------------------------------------------------
  QuatrimaClientProtocol& protocol() { return *protocol_; }
  QuatrimaClientCommands& commands() { return *commands_; }
  QuatrimaClientOutbox& outbox() { return *outbox_; }
  QuatrimaClientSettings& settings() { return *settings_; }
  QuatrimaClientPush& push() { return *push_; }
  QuatrimaClientAppActivity& appActivity() { return *appActivity_; }
  QuatrimaClientE2e& e2e() { return *e2e_; }
  QuatrimaClientRoomE2e& roomE2e() { return *roomE2e_; }
  QuatrimaClientVoice& voice() { return *voice_; }
  QuatrimaClientFriendCall& friendCall() { return *friendCall_; }
  QuatrimaClientCamera& camera() { return *camera_; }
  QuatrimaClientScreenShare& screenShare() { return *screenShare_; }
  QuatrimaClientFileTransfer& fileTransfer() { return *fileTransfer_; }
  QuatrimaClientSharedMedia& sharedMedia() { return *sharedMedia_; }
  QuatrimaClientRemoteControl& remoteControl() { return *remoteControl_; }
  QuatrimaClientRemoteGame& remoteGame() { return *remoteGame_; }
  QuatrimaClientLinuxInput& linuxInput() { return *linuxInput_; }
  QuatrimaClientVisualTriggers& visualTriggers() { return *visualTriggers_; }

  // Ends the client: completes what waits on it, stops every timer, closes the socket, the
  // streams and every session, without telling the server. Called once, by the root view.
  void dispose();

  // ---- Plumbing shared with the member groups ------------------------------------------------
  // Shared with asynchronous work so it can tell, after a wait, whether the client is gone.
  struct Life {
    bool disposed = false;
    bool destroyed = false;
  };
  const std::shared_ptr<const Life>& _life() const { return lifeView_; }

  // Sends one message (a JSON object with "type"); false when disposed, without a socket, or
  // when the frame cannot be built or written. The caller's object is never changed.
  bool _send(const nlohmann::json& message);
  // The same for a message whose key order matters to the server (crash and start-up reports,
  // whose key is a hash over the report's text).
  bool _sendOrdered(const nlohmann::ordered_json& message);
  // The one-line device description sent as "deviceInfo".
  std::string _deviceInfo() const;
  // Keeps the session token (empty: none) and persists it in the secure store, in call order.
  void _setSessionToken(std::string token, std::optional<std::string> accountId);
  qtk::Future<void> _persistSessionToken(std::string token);

  void _startHeartbeat();
  void _scheduleReconnect(const std::string& reason, std::uint64_t generation);
  void _restoreAfterAuthentication();
  void _clearReconnectRestore();
  // "heartbeatAck": the server is alive.
  void _heartbeatAcknowledged();
  // Ends the heartbeat (session ends).
  void _stopHeartbeat() { heartbeatTimer_.cancel(); }
  // The server's "welcome" ends the lost-connection overlay and names the heartbeat rule.
  void _setConnectionLost(bool lost) { connectionLost_ = lost; }
  void _setHeartbeatRequired(bool required) { heartbeatRequired_ = required; }
  bool _heartbeatRequired() const { return heartbeatRequired_; }

  // What a restore wants back, for the "roomJoined" handling that completes it.
  struct RestoreTarget {
    std::optional<std::string> roomId;
    std::optional<std::string> voiceChannelId;
    std::optional<std::string> channelId;
    bool homeVisible = false;
    bool muted = false;
    bool deafened = false;
  };
  const RestoreTarget& _restoreTarget() const { return restore_; }
  // Whether a join of `roomId` completes the pending restore (the "roomJoined" handling then
  // selects the remembered channel, home view, mute and deafen, and says "Bağlantı ve oda geri
  // yüklendi.").
  bool _restoresRoom(const std::string& roomId) const { return restorePending_ && restore_.roomId == roomId; }
  // The last step of such a join: rejoins the remembered voice channel when the room still has
  // it, records the recovery and ends the restore.
  void _completeRestore(const std::string& roomId, const std::vector<std::string>& roomChannelIds);

  std::uint64_t _connectGeneration() const { return connectGeneration_; }
  platform::PreferenceStore* _prefs() const { return prefs_.get(); }
  platform::SecureStore& _secureStore() const { return *secureStore_; }
  platform::ProcessLauncher& _launcher() const { return *launcher_; }
  DiagnosticsService& _diagnostics() const { return *diagnostics_; }
  RemoteReports& _remoteReports() const { return *remoteReports_; }
  // Records a diagnostics event without waiting for its write.
  void _record(std::string category, std::string message, std::string level = "info",
               nlohmann::json details = nlohmann::json::object()) const;

 private:
  friend class QuatrimaClientTestAccess;

  qtk::Future<void> runConnectAttempt();
  qtk::Future<void> _connect();
  qtk::Future<void> runReconnectNow();
  void applyLoadedSettings(const nlohmann::json& settings, std::optional<bool> startOnBoot,
                           UserVolumeMap userVolumes, double soundStageVolume);
  void subscribe(const std::shared_ptr<QuatrimaWebSocket>& socket, std::uint64_t generation);
  qtk::Future<void> _teardownForReconnect();
  qtk::Future<void> guardedCleanup(qtk::Future<void> teardown);
  qtk::Future<void> reconnectWhenClean();
  void _captureReconnectState();
  void heartbeatTick();
  std::chrono::milliseconds nextReconnectDelay();

  QuatrimaClientConfig config_;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::shared_ptr<const Life> lifeView_ = life_;
  QuatrimaStatePtr state_ = QuatrimaState::initial();

  // Connection and session.
  std::string serverUrl_;
  std::filesystem::path trustedRootPem_;
  std::shared_ptr<platform::PreferenceStore> prefs_;
  std::shared_ptr<platform::SecureStore> secureStore_;
  std::shared_ptr<platform::ProcessLauncher> launcher_;
  DiagnosticsService* diagnostics_ = nullptr;
  RemoteReports* remoteReports_ = nullptr;
  std::shared_ptr<QuatrimaWebSocket> socket_;
  std::optional<QuatrimaWebSocket::Subscription> socketSubscription_;
  std::optional<qtk::Future<void>> connectFuture_;
  std::uint64_t connectGeneration_ = 0;
  std::string sessionToken_;
  std::string deviceId_;
  qtk::Timer appActivityTimer_;
  bool heartbeatRequired_ = false;
  // Token writes reach the secure store in the order they were made.
  qtk::SerialChain tokenWrites_;

  // Reconnect, heartbeat, restore.
  qtk::Timer reconnectTimer_;
  int reconnectAttempt_ = 0;
  bool reconnectScheduled_ = false;
  std::optional<qtk::Future<void>> reconnectCleanup_;
  qtk::Timer heartbeatTimer_;
  std::optional<std::chrono::steady_clock::time_point> lastHeartbeatAckAt_;
  std::optional<std::chrono::system_clock::time_point> lastHeartbeatAckWallAt_;
  qtk::Timer restoreTimer_;
  bool restorePending_ = false;
  RestoreTarget restore_;
  bool connectionLost_ = false;
  std::mt19937 jitter_{std::random_device{}()};

  // Fields screens read.
  nlohmann::json windowsAudioPolicy_ = {{"supported", false}};
  TickCounter levelTick_;
  TickCounter speakingTick_;
  qtk::BroadcastStream<GlobalInputEvent> globalInputEvents_;
  qtk::BroadcastStream<std::monostate> windowToggleRequests_;
  qtk::BroadcastStream<std::monostate> remoteInputReleaseRequests_;
  qtk::BroadcastStream<LiveFileTransferEvent> fileTransferEvents_;

  // Member groups.
  std::unique_ptr<QuatrimaClientProtocol> protocol_;
  std::unique_ptr<QuatrimaClientCommands> commands_;
  std::unique_ptr<QuatrimaClientOutbox> outbox_;
  std::unique_ptr<QuatrimaClientSettings> settings_;
  std::unique_ptr<QuatrimaClientPush> push_;
  std::unique_ptr<QuatrimaClientAppActivity> appActivity_;
  std::unique_ptr<QuatrimaClientE2e> e2e_;
  std::unique_ptr<QuatrimaClientRoomE2e> roomE2e_;
  std::unique_ptr<QuatrimaClientVoice> voice_;
  std::unique_ptr<QuatrimaClientFriendCall> friendCall_;
  std::unique_ptr<QuatrimaClientCamera> camera_;
  std::unique_ptr<QuatrimaClientScreenShare> screenShare_;
  std::unique_ptr<QuatrimaClientFileTransfer> fileTransfer_;
  std::unique_ptr<QuatrimaClientSharedMedia> sharedMedia_;
  std::unique_ptr<QuatrimaClientRemoteControl> remoteControl_;
  std::unique_ptr<QuatrimaClientRemoteGame> remoteGame_;
  std::unique_ptr<QuatrimaClientLinuxInput> linuxInput_;
  std::unique_ptr<QuatrimaClientVisualTriggers> visualTriggers_;
};

}  // namespace quatrima
