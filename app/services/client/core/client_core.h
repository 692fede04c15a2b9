// The client's core: the server connection (socket, session token, device id, sending), the
// state holder, the dispatcher, the connection generation, the heartbeat, the reconnect with
// its back-off and the restore after it, and the ordered list of feature modules whose
// lifecycle hooks it calls. It is the ClientContext every module gets.
//
// Everything runs on the one event loop. After dispose() nothing notifies, sends or connects;
// asynchronous work re-reads the life token after each wait and stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/client/core/client_context.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/core/outgoing_frame.h"
#include "app/services/client/core/websocket_connector_io.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class DiagnosticsService;

// Where a connection stands, for the screens and for code that must tell the cases apart.
enum class ConnectionPhase {
  notConnected,  // nothing started yet, or a failed preparation
  connecting,    // an attempt runs
  open,          // the socket is open; the server's "welcome" says more
  lost,          // the connection was lost; a reconnect is scheduled or waiting for "welcome"
  disposed,
};

// What the core is wired to; every member is set (the facade fills in the defaults).
struct ClientCoreDependencies {
  std::string serverUrl;
  std::filesystem::path trustedRootPem;
  // Opened by the first connection attempt, not before.
  std::function<std::shared_ptr<platform::PreferenceStore>()> openPreferences;
  std::shared_ptr<platform::SecureStore> secureStore;
  std::shared_ptr<platform::ProcessLauncher> launcher;
  DiagnosticsService* diagnostics = nullptr;
  RemoteReports* remoteReports = nullptr;
};

class ClientCore final : public ClientContext {
 public:
  // `notifyListeners` reaches the screens; the core calls it only while not disposed.
  ClientCore(ClientCoreDependencies dependencies, std::function<void()> notifyListeners);
  ~ClientCore() override;
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // The feature modules in hook order; each registers its message types here (a type claimed
  // twice throws). Called once.
  void attachModules(std::vector<ClientModule*> modules);
  // Cross-module needs of the core, wired by the facade.
  void onRejoinVoice(std::function<void(const std::string& channelId)> rejoin) { rejoinVoice_ = std::move(rejoin); }
  void onSessionTokenChanged(std::function<void(const std::string&, const std::optional<std::string>&)> listener) {
    sessionTokenChanged_ = std::move(listener);
  }

  // ---- Connection --------------------------------------------------------------------------
  qtk::Future<void> connect();
  qtk::Future<void> reconnectNow();
  void dispose();

  ConnectionPhase phase() const;
  bool isConnecting() const { return connectFuture_.has_value(); }
  bool connectionLost() const { return connectionLost_; }
  const std::string& serverUrl() const override { return serverUrl_; }
  std::string httpOrigin() const;
  const std::filesystem::path& trustedRootPem() const { return dependencies_.trustedRootPem; }
  int reconnectAttempt() const { return reconnectAttempt_; }
  bool restorePending() const { return restorePending_; }
  bool heartbeatRequired() const { return heartbeatRequired_; }
  const QuatrimaStatePtr& statePtr() const { return state_; }
  // Moves at every write of the state, including one that changed a snapshot in place.
  std::uint64_t stateRevision() const { return stateRevision_; }
  nlohmann::ordered_json diagnosticSnapshot() const;

  // Every received text frame: decoded, dispatched by "type", then one notification.
  void receive(std::string_view raw);
  std::vector<std::string> handledTypes() const { return dispatcher_.types(); }
  // Sees every hook call as (hook, module); for tests.
  void observeHooks(std::function<void(std::string_view hook, std::string_view module)> observer) {
    hookObserver_ = std::move(observer);
  }

  // ---- ClientContext ---------------------------------------------------------------------------
  bool send(const nlohmann::json& message) override;
  bool sendOrdered(const nlohmann::ordered_json& message) override;
  bool sendOrdered(const nlohmann::ordered_json& message, const WrittenJsonList& written) override;
  const QuatrimaState& state() const override { return *state_; }
  void setState(QuatrimaStatePtr state) override {
    state_ = std::move(state);
    ++stateRevision_;
  }
  void update(const QuatrimaStateChanges& changes) override {
    QuatrimaState::update(state_, changes);
    ++stateRevision_;
  }
  void updateMessages(ChatMessageList messages) override {
    QuatrimaState::updateMessages(state_, std::move(messages));
    ++stateRevision_;
  }
  void notify() override;
  void setStatusMessage(std::string text) override;
  void record(std::string category, std::string message, std::string level = "info",
              nlohmann::json details = nlohmann::json::object()) const override;
  RemoteReports& remoteReports() const override { return *dependencies_.remoteReports; }
  platform::PreferenceStore* preferences() const override { return prefs_.get(); }
  platform::PreferenceStore& openPreferences() override;
  platform::SecureStore& secureStore() const override { return *dependencies_.secureStore; }
  std::shared_ptr<platform::SecureStore> sharedSecureStore() const override { return dependencies_.secureStore; }
  platform::ProcessLauncher& launcher() const override { return *dependencies_.launcher; }
  // Shared, for what may outlive a call (a link opened from a chat).
  const std::shared_ptr<platform::ProcessLauncher>& sharedLauncher() const { return dependencies_.launcher; }
  const ClientLifeToken& life() const override { return lifeView_; }
  std::uint64_t generation() const override { return connectGeneration_; }
  const ServerCapabilities& capabilities() const override { return capabilities_; }
  const std::string& sessionToken() const override { return sessionToken_; }
  const std::string& deviceId() const override { return deviceId_; }
  std::string deviceInfo() const override;
  void setSessionToken(std::string token, std::optional<std::string> accountId) override;
  ProfileCache& profiles() override { return profiles_; }
  void announceWelcome(const WelcomeMessage& welcome) override;
  void announceSignedIn(const SignedIn& signedIn) override;
  ServerErrorOutcome announceServerError(const ServerErrorMessage& error, std::string text) override;
  void endSession(SessionEndReason reason) override;
  bool restoresRoom(const std::string& roomId) const override {
    return restorePending_ && restore_.roomId == roomId;
  }
  const RestoreTarget& restoreTarget() const override { return restore_; }
  void completeRestore(const std::string& roomId, const std::vector<std::string>& roomChannelIds) override;

 private:
  // The core's own steps at the end of the hook order.
  class ConnectionSteps;

  // The modules in hook order, the core's own steps last.
  std::vector<ClientModule*> hookOrder() const;
  // Calls `hook` on every module in order, the core's own steps last.
  void forEachModule(std::string_view hook, const std::function<void(ClientModule&)>& call);

  qtk::Future<void> runConnectAttempt();
  qtk::Future<void> attempt();
  qtk::Future<void> runReconnectNow();
  void subscribe(const std::shared_ptr<QuatrimaWebSocket>& socket, std::uint64_t generation);
  qtk::Future<void> persistSessionToken(std::string token);

  void startHeartbeat();
  void heartbeatTick();
  void heartbeatAcknowledged();
  void scheduleReconnect(const std::string& reason, std::uint64_t generation);
  std::chrono::milliseconds nextReconnectDelay();
  qtk::Future<void> guardedCleanup(std::vector<qtk::Future<void>> teardowns);
  qtk::Future<void> reconnectWhenClean();
  void captureReconnectState();
  void restoreAfterAuthentication();
  void clearReconnectRestore();

  ClientCoreDependencies dependencies_;
  std::function<void()> notifyListeners_;
  std::shared_ptr<ClientLife> life_ = std::make_shared<ClientLife>();
  ClientLifeToken lifeView_ = life_;
  QuatrimaStatePtr state_ = QuatrimaState::initial();
  // Starts at 1, so a reader can take 0 for "never read".
  std::uint64_t stateRevision_ = 1;

  MessageDispatcher dispatcher_;
  EnvelopeRules envelope_;
  std::vector<ClientModule*> modules_;
  std::unique_ptr<ConnectionSteps> ownSteps_;
  std::function<void(std::string_view, std::string_view)> hookObserver_;
  std::function<void(const std::string&)> rejoinVoice_;
  std::function<void(const std::string&, const std::optional<std::string>&)> sessionTokenChanged_;

  // Connection and session.
  std::string serverUrl_;
  std::shared_ptr<platform::PreferenceStore> prefs_;
  std::shared_ptr<QuatrimaWebSocket> socket_;
  std::optional<QuatrimaWebSocket::Subscription> socketSubscription_;
  std::optional<qtk::Future<void>> connectFuture_;
  std::uint64_t connectGeneration_ = 0;
  std::string sessionToken_;
  std::string deviceId_;
  ServerCapabilities capabilities_;
  bool heartbeatRequired_ = false;
  ProfileCache profiles_;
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
};

}  // namespace quatrima
