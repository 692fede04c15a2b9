// The core as the modules' context: the state holder, the hook order and what it tells the
// modules, dispose, and the diagnostic snapshot.
#include "app/services/client/core/client_core.h"

#include "app/models/date_time.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/remote_reports.h"

namespace quatrima {

// The core's own steps, last in the hook order: the heartbeat and restore start after everything
// else of a sign-in, and the timers and the socket end after every module was disposed.
class ClientCore::ConnectionSteps final : public ClientModule {
 public:
  explicit ConnectionSteps(ClientCore& core) : core_(core) {}
  std::string_view name() const override { return "core"; }

 private:
  // Runs once, from attachModules(), after the feature modules have claimed their message types.
  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) override {
    dispatcher.on("heartbeatAck", [this](const nlohmann::json&) { core_.heartbeatAcknowledged(); });
  }

  void onWelcome(const WelcomeMessage& welcome) override {
    // After a loss, phase() stays at lost even once a new socket is open; only this step, on the
    // server's "welcome", lets it report open again.
    core_.connectionLost_ = false;
    // attempt() resets the flag to false, so each connection follows what its own "welcome" offers
    // and not what the previous server session asked for.
    core_.heartbeatRequired_ = welcome.capabilities.heartbeat;
  }

  void onSignedIn(const SignedIn&) override {
    core_.startHeartbeat();
    core_.restoreAfterAuthentication();
  }

  // Ends the session but leaves the socket open, so the same connection can carry another sign-in.
  void onSessionEnded(SessionEndReason) override {
    core_.heartbeatTimer_.cancel();
    core_.clearReconnectRestore();
    // An empty token makes storeSessionToken() remove the stored one, through the same queue as
    // earlier writes. The token listener hears of the change with no account id.
    core_.setSessionToken("", std::nullopt);
  }

  void dispose() override {
    core_.reconnectTimer_.cancel();
    core_.heartbeatTimer_.cancel();
    core_.restoreTimer_.cancel();
    // Stop listening before closing, because the subscription's onDone handler is what asks for a
    // reconnect.
    if (core_.socketSubscription_) core_.socketSubscription_->cancel();
    // The returned future is not awaited: dispose() is synchronous and nothing here depends on the
    // close having finished.
    if (core_.socket_) core_.socket_->closeSink();
  }

  ClientCore& core_;
};

// The core's own steps get a reference to a core still under construction; their constructor only
// stores it. The URL is copied from dependencies_, which is declared, and therefore initialised,
// before serverUrl_.
ClientCore::ClientCore(ClientCoreDependencies dependencies, std::function<void()> notifyListeners)
    : dependencies_(std::move(dependencies)),
      notifyListeners_(std::move(notifyListeners)),
      ownSteps_(std::make_unique<ConnectionSteps>(*this)),
      serverUrl_(dependencies_.serverUrl) {}

// Unless dispose() already ran, this calls hooks through the raw pointers in modules_, so the
// modules must still be alive at this point.
ClientCore::~ClientCore() {
  if (!life_->disposed) dispose();
  // runConnectAttempt() holds its own reference to the life token and reads this flag after its
  // wait, before it touches any member of the core.
  life_->destroyed = true;
}

void ClientCore::attachModules(std::vector<ClientModule*> modules) {
  // Stored before the hook runs, since forEachModule() takes its list from modules_. The pointers
  // are not owned.
  modules_ = std::move(modules);
  forEachModule("registerHandlers", [this](ClientModule& module) { module.registerHandlers(dispatcher_, envelope_); });
}

// Returns a copy, so attempt() can keep walking its list across waits. Before attachModules() it
// holds the core's own steps alone.
std::vector<ClientModule*> ClientCore::hookOrder() const {
  std::vector<ClientModule*> order = modules_;
  order.push_back(ownSteps_.get());
  return order;
}

void ClientCore::forEachModule(std::string_view hook, const std::function<void(ClientModule&)>& call) {
  for (ClientModule* module : hookOrder()) {
    // The observer hears of a call before it is made, so a hook that throws has already been
    // reported. The exception is not caught here, and the modules after it are not called.
    if (hookObserver_) hookObserver_(hook, module->name());
    call(*module);
  }
}

// ---- State and notification ------------------------------------------------------------------

void ClientCore::notify() {
  if (life_->disposed) return;
  notifyListeners_();
}

void ClientCore::setStatusMessage(std::string text) {
  QuatrimaStateChanges changes;
  changes.status = std::move(text);
  // The state and its revision change even after dispose; only the notification is held back then.
  update(changes);
  notify();
}

void ClientCore::record(std::string category, std::string message, std::string level, nlohmann::json details) const {
  // The log reports its own write failures; nobody waits for the line.
  dependencies_.diagnostics->record(std::move(category), std::move(message), std::move(level), std::move(details));
}

platform::PreferenceStore& ClientCore::openPreferences() {
  // attempt() assigns prefs_ anew each time, so do not keep the returned reference across a
  // connection attempt.
  if (!prefs_) prefs_ = dependencies_.openPreferences();
  return *prefs_;
}

// The rejection callback captures the frame's size, not the view, and the record carries the
// reason and byte count but none of the message text.
void ClientCore::receive(std::string_view raw) {
  // A frame nested too deep is dropped with a record; the connection and later frames go on.
  dispatcher_.dispatch(
      raw, [this] { notify(); },
      [this, size = raw.size()](const std::string& reason) {
        record("connection", "Sunucudan gelen bir mesaj reddedildi.", "warning",
               {{"reason", reason}, {"bytes", size}});
      });
}

std::string ClientCore::httpOrigin() const { return httpOriginOf(serverUrl_); }

// deviceId_ is empty until the first attempt has loaded or created it.
std::string ClientCore::deviceInfo() const { return describeDevice(deviceHostName(), deviceId_); }

// The first match wins, so the order matters. During a reconnect connectionLost_ is still set, yet
// a running attempt reports connecting; once it ends, lost outranks the open socket until
// "welcome" arrives. On a first connection the flag is false and the phase goes straight from
// connecting to open.
ConnectionPhase ClientCore::phase() const {
  if (life_->disposed) return ConnectionPhase::disposed;
  if (connectFuture_) return ConnectionPhase::connecting;
  if (connectionLost_) return ConnectionPhase::lost;
  if (socket_) return ConnectionPhase::open;
  return ConnectionPhase::notConnected;
}

// ---- Session milestones ------------------------------------------------------------------------

void ClientCore::announceWelcome(const WelcomeMessage& welcome) {
  // Set before the hooks, so a module that reads capabilities() in onWelcome already sees the new
  // ones.
  capabilities_ = welcome.capabilities;
  forEachModule("onWelcome", [&](ClientModule& module) { module.onWelcome(welcome); });
}

void ClientCore::announceSignedIn(const SignedIn& signedIn) {
  forEachModule("onSignedIn", [&](ClientModule& module) { module.onSignedIn(signedIn); });
}

ServerErrorOutcome ClientCore::announceServerError(const ServerErrorMessage& error, std::string text) {
  // One outcome passes through the modules by reference: each sees what earlier ones made of it,
  // and the last to replace the text decides what the caller shows.
  ServerErrorOutcome outcome{std::move(text), false};
  forEachModule("onServerError", [&](ClientModule& module) { module.onServerError(error, outcome); });
  return outcome;
}

// The core clears the token in its own step, which comes last, so sessionToken() still holds it
// while the feature modules' hooks run.
void ClientCore::endSession(SessionEndReason reason) {
  forEachModule("onSessionEnded", [&](ClientModule& module) { module.onSessionEnded(reason); });
}

// ---- Dispose -----------------------------------------------------------------------------------

void ClientCore::dispose() {
  // Makes a second call harmless, including the destructor's after an explicit dispose().
  if (life_->disposed) return;
  // Waiters first, while their callers can still be told why.
  forEachModule("endWaitsForDispose", [](ClientModule& module) { module.endWaitsForDispose(); });
  // Set between the two rounds: during the first, send() can still write to the socket; from here
  // it returns false, connect() starts nothing and notify() is silent.
  life_->disposed = true;
  // Nothing below tells the server; continuations of what it starts find the client disposed.
  forEachModule("dispose", [](ClientModule& module) { module.dispose(); });
}

// ---- Diagnostic snapshot -------------------------------------------------------------------------

nlohmann::ordered_json ClientCore::diagnosticSnapshot() const {
  DiagnosticFacts facts;
  // Asks the feature modules only; the core's own values are read from its members below.
  for (const ClientModule* module : modules_) module->addDiagnostics(facts);
  const QuatrimaState& s = *state_;

  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  nlohmann::ordered_json screenDelivery;
  screenDelivery["availableShareCount"] = facts.availableShareCount;
  screenDelivery["subscriptionAnnouncements"] = capabilities_.screenSubscriptions;
  screenDelivery["selectiveDelivery"] = capabilities_.screenDeliveryPeers;
  screenDelivery["deliveryMode"] = capabilities_.screenDeliveryPeers ? "subscribers-and-legacy" : "legacy-broadcast";
  screenDelivery["deliveryPeerCount"] = facts.deliveryPeerCount;
  screenDelivery["explicitViewerCount"] = facts.explicitViewerCount;

  // Peers are numbered by their place in the table; connection ids never reach the snapshot.
  nlohmann::ordered_json peers = nlohmann::ordered_json::array();
  std::size_t position = 0;
  for (const auto& peer : facts.peers) {
    nlohmann::ordered_json entry;
    // Incremented before use, so numbering starts at 1: two peers become "peer-1" and "peer-2".
    entry["peer"] = "peer-" + std::to_string(++position);
    const auto version = facts.peerAppVersions.find(peer.connectionId);
    entry["appVersion"] = version != facts.peerAppVersions.end() ? version->second : std::string("unknown");
    entry["sendingScreen"] = peer.sendingScreen;
    entry["receivingScreen"] = peer.receivingScreen;
    // Going through text turns the module's json into ordered_json; its keys arrive sorted, as
    // json keeps them. A peer without metrics gets null, so the key is present for every peer.
    entry["metrics"] = peer.metrics ? nlohmann::ordered_json::parse(peer.metrics->dump()) : nlohmann::ordered_json();
    peers.push_back(std::move(entry));
  }

  nlohmann::ordered_json snapshot;
  snapshot["version"] = currentAppVersion();
  snapshot["serverVersion"] = facts.serverVersion;
  snapshot["windowsAudioPolicy"] = nlohmann::ordered_json::parse(facts.windowsAudioPolicy.dump());
  snapshot["screenDelivery"] = std::move(screenDelivery);
  snapshot["peers"] = std::move(peers);
  snapshot["connected"] = s.connected();
  // Users, rooms and voice channels appear only as yes or no; their ids stay out of the snapshot.
  snapshot["authenticated"] = s.user().has_value();
  snapshot["inRoom"] = s.currentRoomId().has_value();
  snapshot["voiceConnected"] = s.voiceChannelId().has_value();
  snapshot["voiceMode"] = s.voiceMode();
  snapshot["muted"] = s.muted();
  snapshot["deafened"] = s.deafened();
  snapshot["noiseEngine"] = s.noiseEngine();
  snapshot["micLevel"] = s.micLevel();
  // As with the ids above, only whether a device was chosen is written; an empty id counts as not
  // selected.
  snapshot["inputDeviceSelected"] = !s.inputDeviceId().empty();
  snapshot["outputDeviceSelected"] = !s.outputDeviceId().empty();
  snapshot["audioInputCount"] = s.audioInputs().size();
  snapshot["audioOutputCount"] = s.audioOutputs().size();
  snapshot["connectedPeerCount"] = s.connectedPeerCount();
  snapshot["rttMs"] = s.qualityRttMs();
  snapshot["packetLossPercent"] = s.qualityPacketLoss();
  snapshot["jitterMs"] = s.qualityJitterMs();
  snapshot["bitrateKbps"] = s.qualityBitrateKbps();
  snapshot["concealedSamples"] = s.qualityConcealedSamples();
  snapshot["connectionRoute"] = s.qualityRoute();
  snapshot["screenSharing"] = s.screenSharing();
  snapshot["remoteScreenCount"] = facts.remoteScreenCount;
  snapshot["globalInputAvailable"] = facts.globalInputAvailable;
  snapshot["globalInputCapture"] = facts.globalInputCapture;
  snapshot["overlayEnabled"] = s.overlayEnabled();
  snapshot["overlayScale"] = s.overlayScale();
  snapshot["startOnBoot"] = s.startOnBoot();
  snapshot["reconnectAttempt"] = reconnectAttempt_;
  snapshot["restorePending"] = restorePending_;
  snapshot["heartbeatRequired"] = heartbeatRequired_;
  // Uses the wall-clock time of the last acknowledgement, because a steady_clock point cannot be
  // written as a date. Null until one has been recorded.
  snapshot["lastHeartbeatAckAt"] =
      lastHeartbeatAckWallAt_ ? nlohmann::ordered_json(formatIso8601Utc(*lastHeartbeatAckWallAt_)) : nullptr;
  snapshot["cameraEnabled"] = s.cameraEnabled();
  snapshot["mediaOperationInProgress"] = facts.mediaOperationInProgress;
  return snapshot;
}

}  // namespace quatrima
