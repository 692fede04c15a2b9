#include "app/services/client/desktop_tools/desktop_tools_module.h"

#include "app/models/json_read.h"
#include "app/models/media_messages.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/core/outgoing_frame.h"

namespace quatrima {

void DesktopToolsModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) {
  dispatcher.on("remoteControlIncoming", [this](const nlohmann::json& frame) { handleRemoteControlIncoming(frame); });
  dispatcher.on("remoteControlOutgoing", [this](const nlohmann::json& frame) {
    // The attempts left are not kept, but a count that is no number still ends the frame.
    json_read::readTruncatedWhole(frame, {"attemptsRemaining"});
    const PartyMessage request = PartyMessage::fromJson(frame, "requestId", "target");
    outgoingRequest_ = RemoteControlRequest{request.id, request.mode, request.source, context_.readRoomUser(request.user)};
  });
  dispatcher.on("remoteControlAccepted", [this](const nlohmann::json& frame) { handleRemoteControlAccepted(frame); });
  dispatcher.on("remoteControlRejected", [this](const nlohmann::json& frame) { handleRemoteControlRejected(frame); });
  dispatcher.on("remoteControlCancelled", [this](const nlohmann::json&) {
    incomingRequest_.reset();
    outgoingRequest_.reset();
  });
  dispatcher.on("remoteControlSignal", [this](const nlohmann::json& frame) {
    const PeerSignal signal = PeerSignal::fromJson(frame, "sessionId");
    if (signal.data) remote_->receiveRemoteControlSignal(signal.sessionId, signal.from, *signal.data);
  });
  dispatcher.on("remoteControlEnded", [this](const nlohmann::json&) { handleRemoteControlEnded(); });
  dispatcher.on("remoteGameDevices", [this](const nlohmann::json& frame) {
    const nlohmann::json* devices = json_read::firstPresent(frame, {"devices"});
    QuatrimaStateChanges changes;
    changes.remoteGameDevices = JsonList(devices != nullptr ? json_read::objectsOf(*devices) : std::vector<nlohmann::json>{});
    context_.update(changes);
  });
  dispatcher.on("remoteGameCommand", [this](const nlohmann::json& frame) { handleRemoteGameCommand(frame); });
  dispatcher.on("remoteGameCommandResult", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.remoteGameStatus = json_read::readText(frame, {"message"}, "Oyun komutu işlendi.");
    changes.remoteGameStatusSerial = context_.state().remoteGameStatusSerial() + 1;
    context_.update(changes);
    requestRemoteGameDevices();
  });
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
  // No remote game command is taken once the session is over, and the server hears so while
  // the connection still stands.
  if (remoteGameAnnounced_) {
    remoteGameAnnounced_ = false;
    context_.send({{"type", "setRemoteGameControlAvailability"},
                   {"enabled", false},
                   {"capabilities", {"cs2", "movement", "serverJoin", "desktopTools"}}});
  }
  incomingRequest_.reset();
  outgoingRequest_.reset();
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

void DesktopToolsModule::releaseRemoteInputCapture() {
  if (context_.disposed()) return;
  remoteInputReleaseRequests_.add({});
}

void DesktopToolsModule::addDiagnostics(DiagnosticFacts& facts) const {
  facts.globalInputAvailable = globalInputAvailable_;
  facts.globalInputCapture = globalInputCapture_;
}

void DesktopToolsModule::announceRemoteGameAvailability() {
  if (!context_.state().user().has_value()) return;
  remoteGameAnnounced_ = context_.send({{"type", "setRemoteGameControlAvailability"},
                                        {"enabled", context_.state().remoteGameControlEnabled()},
                                        {"capabilities", {"cs2", "movement", "serverJoin", "desktopTools"}}});
}

void DesktopToolsModule::requestRemoteGameDevices() {
  if (!context_.state().user().has_value()) return;
  context_.send({{"type", "listRemoteGameDevices"}});
}

void DesktopToolsModule::handleRemoteControlIncoming(const nlohmann::json& frame) {
  const PartyMessage request = PartyMessage::fromJson(frame, "requestId", "from");
  incomingRequest_ = RemoteControlRequest{request.id, request.mode, request.source, context_.readRoomUser(request.user)};
  const std::string& name = incomingRequest_->user.name;
  std::string body;
  if (incomingRequest_->fromScreenShare()) {
    body = name + " yayınının kontrolünü sana veriyor.";
  } else if (incomingRequest_->requesterWantsControl()) {
    body = name + " bilgisayarınızı kontrol etmek istiyor.";
  } else {
    body = name + ", kendi bilgisayarını kontrol etmenizi istiyor.";
  }
  if (alerts_ == nullptr) return;
  alerts_->showDesktopNotification("QUATRIMA uzaktan kontrol isteği", body);
  alerts_->playAppSound(appSoundFor(AppSoundOccasion::remoteControlRequest));
}

namespace {

std::string withoutOuterSpace(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool sameParty(const RoomUser& a, const RoomUser& b) {
  if (!a.userId.empty() || !b.userId.empty()) return a.userId == b.userId;
  return !a.id.empty() && a.id == b.id;
}

// The role this desktop takes in a session made from `request`: the one who wants control
// controls, the other side is controlled.
std::string roleFor(const RemoteControlRequest& request, bool sentHere) {
  const bool thisDesktopControls = request.requesterWantsControl() == sentHere;
  return thisDesktopControls ? "controller" : "controlled";
}

}  // namespace

// The server names the session, its role and its peer without a request id. A session that
// captures this screen and injects input starts only for a request this user sent or accepted
// with that peer, in the role that request's mode gives; anything else is ended at once.
void DesktopToolsModule::handleRemoteControlAccepted(const nlohmann::json& frame) {
  const PartyMessage accepted = PartyMessage::fromJson(frame, "sessionId", "peer");
  const RoomUser peer = context_.readRoomUser(accepted.user);
  const auto fits = [&](const std::optional<RemoteControlRequest>& request, bool sentHere) {
    return request.has_value() && sameParty(request->user, peer) && roleFor(*request, sentHere) == accepted.role;
  };
  if (!fits(outgoingRequest_, true) && !fits(incomingRequest_, false)) {
    context_.record("remote-control", "Eşleşmeyen uzaktan kontrol oturumu reddedildi.", "warning",
                    {{"sessionId", accepted.id}, {"role", accepted.role}, {"peerUserId", peer.userId}});
    if (!accepted.id.empty()) context_.send({{"type", "remoteControlEnd"}, {"sessionId", accepted.id}});
    return;
  }
  incomingRequest_.reset();
  outgoingRequest_.reset();
  sessionRole_ = accepted.role;
  sessionSource_ = accepted.source;
  remote_->startRemoteControlSession(accepted.initiator, peer, accepted.role, accepted.id, accepted.source);
}

void DesktopToolsModule::handleRemoteControlRejected(const nlohmann::json& frame) {
  const RemoteControlRejection rejection = RemoteControlRejection::fromJson(frame);
  const std::string text = rejection.text();
  outgoingRequest_.reset();
  QuatrimaStateChanges changes;
  changes.status = text;
  context_.update(changes);
  if (rejection.reason == "rejected") notifyRemoteControlRejected(text);
}

void DesktopToolsModule::handleRemoteControlEnded() {
  // The text is made first: closing the session forgets the peer.
  std::string name;
  if (const auto peer = remote_->remoteControlPeer()) name = withoutOuterSpace(peer->name);
  const std::string text = name.empty() ? "Uzaktan kontrol bağlantısı sona erdi."
                                        : name + " ile uzaktan kontrol bağlantısı sona erdi.";
  closeRemoteControlSession(false);
  notifyRemoteControlEnded(text);
}

// Commands act on this desktop, so they pass only while the user has remote game control on
// and this session announced it. A refused command is answered "denied", so the controller
// learns why nothing happened instead of waiting.
void DesktopToolsModule::handleRemoteGameCommand(const nlohmann::json& frame) {
  const QuatrimaState& state = context_.state();
  if (!state.remoteGameControlEnabled() || !state.user().has_value() || !remoteGameAnnounced_) {
    const std::string commandId = json_read::readText(frame, {"commandId"});
    context_.record("remote-game", "Uzaktan oyun komutu yok sayıldı: uzaktan oyun kontrolü kapalı.", "warning",
                    {{"commandId", commandId}});
    sendRemoteGameResult(json_read::readText(frame, {"action"}), commandId,
                         "Bu masaüstü cihazında mobil oyun kontrolü kapalı.", "denied");
    return;
  }
  remote_->handleRemoteGameCommand(frame);
}

void DesktopToolsModule::sendRemoteGameResult(const std::string& action, const std::string& commandId,
                                              const std::string& message, const std::string& status) {
  if (commandId.empty()) return;
  nlohmann::ordered_json result;
  result["type"] = "remoteGameCommandResult";
  result["commandId"] = commandId;
  result["action"] = action;
  result["status"] = status;
  result["message"] = message;
  result["final"] = true;
  context_.sendOrdered(result);
}

void DesktopToolsModule::notifyRemoteControlRejected(const std::string& text) {
  remoteControlNotice_ = text;
  ++remoteControlNoticeSerial_;
  if (alerts_ == nullptr) return;
  alerts_->showDesktopNotification("QUATRIMA uzaktan kontrol", text);
  alerts_->playAppSound(appSoundFor(AppSoundOccasion::remoteControlRejected));
}

void DesktopToolsModule::notifyRemoteControlEnded(const std::string& text) {
  const auto now = context_.scheduler().now();
  if (lastEndNoticeAt_ && now - *lastEndNoticeAt_ < std::chrono::seconds(2)) return;
  lastEndNoticeAt_ = now;
  remoteControlNotice_ = text;
  ++remoteControlNoticeSerial_;
  if (alerts_ != nullptr) {
    alerts_->showDesktopNotification("QUATRIMA uzaktan kontrol", text);
    alerts_->playAppSound(appSoundFor(AppSoundOccasion::remoteControlEnded));
  }
  context_.setStatusMessage(text);
}

}  // namespace quatrima
