/*
 * Turns the server's voice, screen share and friend call messages into changes of the shared
 * client state and into calls on the session object that runs the media. Handlers set in
 * registerHandlers parse a frame, write a QuatrimaStateChanges where the state is concerned, and
 * pass the media work to sessions_, which is the same object as mesh_ once useMediaEngine has run.
 * Teardown follows the same route through stopVoiceLocal and closeFriendCallSession, whether a
 * server message, a refused join, a lost connection or the end of the session asks for it. The
 * screen share maps kept here feed the alerts, the subscriber sync and the diagnostics.
 */
#include "app/services/client/voice/voice_module.h"

#include <algorithm>
#include <array>

#include "app/models/json_read.h"
#include "app/models/media_messages.h"
#include "app/models/server_session_messages.h"
#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {
namespace {

// Codes of a refused voice join.
constexpr std::array<std::string_view, 5> kVoiceRefusalCodes = {
    "voice_capacity", "voice_join_forbidden", "hidden_channel_forbidden", "account_muted", "room_frozen"};

// A call's renegotiation that fails leaves the call as it is; the camera or share that asked
// for it goes on.
qtk::Future<void> ignoringFailure(qtk::Future<void> work) {
  // The future is taken by value, so it lives in this coroutine's own frame until the wait is
  // over. Whatever it throws is swallowed, so awaiting the result reports completion and not
  // success.
  try {
    co_await work;
  } catch (...) {
  }
}

}  // namespace

// Builds the mesh on the engine and ties mesh and video side together. The order matters: the mesh
// is built from *engine_, sessions_ and the video side take the mesh's pointer, and the mesh
// learns of the video side last. The callbacks handed out capture this, so they must not run once
// the module is gone.
void VoiceModule::useMediaEngine(std::shared_ptr<media::MediaEngine> engine, VoiceMeshNeighbours neighbours) {
  // Without an engine nothing is replaced, so sessions_ keeps its present target.
  if (!engine) return;
  engine_ = std::move(engine);
  // These fields have to be filled before the struct is moved into the mesh below. The restriction
  // and the two ticks always come from this module, whatever the caller put there.
  neighbours.restriction = restriction_;
  neighbours.levelTick = &levelTick_;
  neighbours.speakingTick = &speakingTick_;
  // An endFriendCall given by the caller wins; the module's own is only the fallback.
  if (!neighbours.endFriendCall) neighbours.endFriendCall = [this] { return endFriendCall(); };
  mesh_ = std::make_unique<VoiceMesh>(context_, *engine_, iceFreshness_, std::move(neighbours));
  sessions_ = mesh_.get();
  video_.attach(engine_.get(), mesh_.get(),
                {.deliveryPeerIds = [this] { return screenDeliveryPeerIds_; },
                 .dropOwnViewerEntry = [this] { screenShareViewers_.erase(context_.state().clientId().value_or("")); },
                 .addToFriendCall =
                     [this](const std::shared_ptr<media::MediaStream>& stream, const std::string& kind) {
                       // The camera has its own pair of calls without a kind; any other kind goes
                       // to the screen calls, which get the kind passed along. Adding and removing
                       // must split the same way, or a stream would be removed from the side it
                       // was never added to.
                       if (kind == "camera") {
                         mesh_->friendCall().addCamera(stream);
                       } else {
                         mesh_->friendCall().addScreen(stream, kind);
                       }
                     },
                 .removeFromFriendCall =
                     [this](const std::shared_ptr<media::MediaStream>& stream, const std::string& kind) {
                       if (kind == "camera") {
                         mesh_->friendCall().removeCamera(stream);
                       } else {
                         mesh_->friendCall().removeScreen(stream, kind);
                       }
                     },
                 .renegotiateFriendCall = [this] { return ignoringFailure(mesh_->friendCall().renegotiate()); }});
  // Until this call the mesh has no video side, and its queueScreenSubscriberSync does nothing.
  mesh_->useVideo(&video_);
}

void VoiceModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  dispatcher.on("iceServers", [this](const nlohmann::json& frame) { handleIceServers(IceServersMessage::fromJson(frame)); });
  dispatcher.on("channelJoined", [this](const nlohmann::json& frame) { handleChannelJoined(frame); });
  dispatcher.on("voicePullRequested", [this](const nlohmann::json& frame) { handleVoicePull(frame); });
  dispatcher.on("channelLeft", [this](const nlohmann::json& frame) { handleChannelLeft(frame); });
  // Speaking only repaints the speaking rings, through the speaking counter, so it never notifies.
  dispatcher.on(
      "speaking", [this](const nlohmann::json& frame) { handleSpeaking(SpeakingMessage::fromJson(frame)); },
      MessageDispatcher::Notify::never);
  // A signal without data is dropped before it is parsed, and the rest is queued under the
  // sender's id.
  dispatcher.on("signal", [this](const nlohmann::json& frame) {
    const PeerSignal signal = PeerSignal::fromJson(frame, "");
    if (!signal.data) return;
    const SignalPayload payload = SignalPayload::fromJson(*signal.data);
    // Any other payload means nothing to a peer connection.
    if (!payload.empty()) sessions_->queueVoiceSignal(signal.from, payload);
  });
  dispatcher.on("screenShareStarted", [this](const nlohmann::json& frame) { handleScreenShareStarted(frame); });
  dispatcher.on("screenShareViewers", [this](const nlohmann::json& frame) {
    handleScreenShareViewers(ScreenShareViewersMessage::fromJson(frame));
  });
  // Ringing passes through ringUnlessBlocked and is not wired straight to
  // handleFriendCallIncoming.
  dispatcher.on("friendCallIncoming", [this](const nlohmann::json& frame) { ringUnlessBlocked(frame); });
  dispatcher.on("friendCallOutgoing", [this](const nlohmann::json& frame) { handleFriendCallOutgoing(frame); });
  dispatcher.on("friendCallAccepted", [this](const nlohmann::json& frame) { handleFriendCallAccepted(frame); });
  // The frame is not read: both the incoming and the outgoing call are cleared, whichever side was
  // ringing.
  dispatcher.on("friendCallRejected", [this](const nlohmann::json&) {
    QuatrimaStateChanges changes;
    changes.status = "Arama reddedildi.";
    changes.callStatus = "Arama reddedildi.";
    changes.clearIncomingCall = true;
    changes.clearOutgoingCall = true;
    context_.update(changes);
  });
  dispatcher.on("friendCallEnded", [this](const nlohmann::json& frame) { handleFriendCallEnded(frame); });
  dispatcher.on("friendSignal", [this](const nlohmann::json& frame) { handleFriendSignal(frame); });
}

// The talk keys and the banner target are reset before the session accepts the channel, so nothing
// held for the earlier channel carries over into the new one.
void VoiceModule::handleChannelJoined(const nlohmann::json& frame) {
  if (clearTournamentTalkKeys_) clearTournamentTalkKeys_();
  QuatrimaStateChanges changes;
  changes.tournamentTalkBannerTarget = std::optional<std::string>{};
  context_.update(changes);
  sessions_->acceptVoiceChannel(frame);
}

// Two things must hold: the user is in some voice channel, and the given channel is in the open
// room's list. With channels a and b listed and the user in a, b gives true and an unlisted c
// gives false; with no voice channel every id gives false.
bool VoiceModule::inVoiceOfOpenRoom(const std::string& channelId) const {
  const QuatrimaState& state = context_.state();
  if (!state.voiceChannelId().has_value()) return false;
  const auto& channels = state.channels();
  return std::any_of(channels.begin(), channels.end(), [&](const ChannelInfo& channel) { return channel.id == channelId; });
}

// A moderator moves a member who is already in voice into another channel of the room. The
// server's word alone never opens the microphone of someone who is in no voice channel: then
// only the moderator's message is shown.
void VoiceModule::handleVoicePull(const nlohmann::json& frame) {
  const ChannelNotice pull = ChannelNotice::fromJson(frame);
  // Without a channel id the whole request is dropped, its message included.
  if (pull.channelId.empty()) return;
  if (!pull.message.empty()) {
    QuatrimaStateChanges changes;
    changes.status = pull.message;
    context_.update(changes);
  }
  // This check comes after the message is shown and before joinVoice, so a refused move still
  // shows the text but leaves a record instead of joining.
  if (!inVoiceOfOpenRoom(pull.channelId)) {
    context_.record("voice", "Ses kanalına taşıma isteği uygulanmadı: kullanıcı bu odada seste değil.", "warning",
                    {{"channelId", pull.channelId}});
    return;
  }
  joinVoice(pull.channelId);
}

void VoiceModule::handleChannelLeft(const nlohmann::json& frame) {
  const ChannelNotice left = ChannelNotice::fromJson(frame);
  if (clearTournamentTalkKeys_) clearTournamentTalkKeys_();
  QuatrimaStateChanges changes;
  changes.tournamentTalkBannerTarget = std::optional<std::string>{};
  context_.update(changes);
  // Passes false for tellServer, since it was the server that reported the leave.
  stopVoiceLocal(false);
  // A second update, made after the teardown has been started, so the server's text is the last
  // status this handler writes. An empty message leaves the status alone.
  if (!left.message.empty()) {
    QuatrimaStateChanges status;
    status.status = left.message;
    context_.update(status);
  }
}

// With the user in channel a, a start for b is dropped, while a start for a or one naming no
// channel is applied. In no channel every start is dropped, and a stop passes in all cases.
void VoiceModule::handleSpeaking(const SpeakingMessage& message) {
  const auto& own = context_.state().voiceChannelId();
  // Stopping to speak always applies, so that no ring stays lit after a channel change.
  if (message.speaking && (!own.has_value() || (message.channelId.has_value() && *message.channelId != *own))) return;
  sessions_->applyServerSpeaking(message.clientId, message.userId, message.speaking);
}

// The user's own share and a user without an id are ignored. The share is remembered only when the
// server supports screen subscriptions, but the message and its serial change either way.
void VoiceModule::handleScreenShareStarted(const nlohmann::json& frame) {
  const nlohmann::json* raw = json_read::firstPresent(frame, {"user"});
  const RoomUser user = context_.readRoomUser(raw != nullptr ? json_read::asObject(*raw) : nlohmann::json::object());
  if (user.id.empty() || user.id == context_.state().clientId()) return;
  if (context_.capabilities().screenSubscriptions) remoteScreenShares_[user.id] = user;
  screenShareEventMessage_ = user.name + " yayın başlattı.";
  // Two shares by the same user produce the same text; the serial still tells them apart.
  ++screenShareEventSerial_;
  if (alerts_ == nullptr) return;
  alerts_->showDesktopNotification("QUATRIMA yayını başladı", screenShareEventMessage_);
  alerts_->playAppSound(appSoundFor(AppSoundOccasion::screenShareStarted));
}

// Viewer lists are kept for each broadcaster, but only the list for the user's own share goes on
// to the delivery peers and the sync.
void VoiceModule::handleScreenShareViewers(const ScreenShareViewersMessage& message) {
  if (message.broadcasterClientId.empty()) return;
  screenShareViewers_[message.broadcasterClientId] = message.viewers;
  if (message.broadcasterClientId != context_.state().clientId()) return;
  // The delivery set is replaced, not merged: a message without deliveryPeerIds leaves it empty.
  // It must be complete before the sync is queued, because the video side reads it through the
  // deliveryPeerIds callback.
  screenDeliveryPeerIds_.clear();
  if (message.deliveryPeerIds) screenDeliveryPeerIds_.insert(message.deliveryPeerIds->begin(), message.deliveryPeerIds->end());
  sessions_->queueScreenSubscriberSync();
}

void VoiceModule::handleFriendCallIncoming(const nlohmann::json& frame) {
  const PartyMessage call = PartyMessage::fromJson(frame, "callId", "from");
  const RoomUser caller = context_.readRoomUser(call.user);
  QuatrimaStateChanges changes;
  changes.incomingCallId = call.id;
  changes.incomingCallFrom = caller;
  changes.callStatus = "Gelen arama";
  // The state is updated before the alert check, which is why the early return below cannot hide
  // the call itself.
  context_.update(changes);
  // A caller the user muted still rings in the app, only without a notification or sound.
  if (alerts_ == nullptr || !alerts_->allowsNotification("calls", caller.userId)) return;
  alerts_->showDesktopNotification("Gelen QUATRIMA aramasi", caller.name + " sizi ariyor.");
  alerts_->playAppSound(appSoundFor(AppSoundOccasion::incomingFriendCall));
}

void VoiceModule::handleFriendCallOutgoing(const nlohmann::json& frame) {
  const PartyMessage call = PartyMessage::fromJson(frame, "callId", "target");
  QuatrimaStateChanges changes;
  changes.outgoingCallId = call.id;
  changes.outgoingCallTarget = context_.readRoomUser(call.user);
  changes.callStatus = "Aranıyor…";
  context_.update(changes);
  if (alerts_ != nullptr) alerts_->playAppSound(appSoundFor(AppSoundOccasion::ownCallRinging));
}

void VoiceModule::handleFriendCallAccepted(const nlohmann::json& frame) {
  const PartyMessage call = PartyMessage::fromJson(frame, "callId", "peer");
  // The call's start is not awaited, so the sound below does not wait for the connection.
  sessions_->startFriendCallSession(call.id, call.initiator, context_.readRoomUser(call.user));
  if (alerts_ != nullptr) alerts_->playAppSound(appSoundFor(AppSoundOccasion::friendCallAccepted));
}

void VoiceModule::handleIceServers(const IceServersMessage& message) {
  QuatrimaStateChanges changes;
  changes.iceServers = JsonList(message.iceServers);
  context_.update(changes);
  // The new servers are already in the state and their expiry is noted before the configuration is
  // applied to the connections.
  iceFreshness_.refreshed(message.expiresAt());
  applyFreshIceConfiguration();
}

void VoiceModule::onWelcome(const WelcomeMessage&) {
  // A welcome can arrive before an engine is set, when there is no mesh.
  if (mesh_) mesh_->clearQualitySamples();
  iceFreshness_.reset();
  screenDeliveryPeerIds_.clear();
}

void VoiceModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
  // Any other error code leaves voice untouched.
  const bool refused = std::find(kVoiceRefusalCodes.begin(), kVoiceRefusalCodes.end(), error.code) != kVoiceRefusalCodes.end();
  if (!refused) return;
  if (context_.state().voiceChannelId().has_value()) {
    // The joined channel stays joined.
    QuatrimaStateChanges changes;
    changes.voiceStatus = VoiceStatus::connected;
    context_.update(changes);
  } else if (!context_.state().inFriendCall()) {
    // Undoes a voice join the server refused, without telling the server.
    stopVoiceLocal(false);
  }
}

// The reasons differ in what they close. Revoked and deleted accounts close both the call and
// voice; logout and a ban close the call if there is one and otherwise voice, even with no channel
// joined; expiry does the same but touches voice only when a channel is joined.
void VoiceModule::onSessionEnded(SessionEndReason reason) {
  const QuatrimaState& state = context_.state();
  switch (reason) {
    case SessionEndReason::revoked:
    case SessionEndReason::accountDeleted:
      closeFriendCallSession(false);
      stopVoiceLocal(false);
      break;
    case SessionEndReason::loggedOut:
    case SessionEndReason::banned:
      if (state.inFriendCall()) {
        closeFriendCallSession(false);
      } else {
        stopVoiceLocal(false);
      }
      break;
    case SessionEndReason::expired:
      if (state.inFriendCall()) {
        closeFriendCallSession(false);
      } else if (state.voiceChannelId().has_value()) {
        stopVoiceLocal(false);
      }
      break;
  }
}

// The teardown's future is handed to the caller through teardowns instead of being dropped. The
// call branch needs both an active call id and a peer; with either missing, voice is stopped and
// voiceRestoreWanted is passed as preserveMobileSession.
void VoiceModule::onConnectionLost(const ConnectionLoss& loss, std::vector<qtk::Future<void>>& teardowns) {
  const QuatrimaState& state = context_.state();
  if (!state.activeCallId() || !state.activeCallPeer()) {
    teardowns.push_back(stopVoiceLocal(false, loss.voiceRestoreWanted));
  } else {
    teardowns.push_back(closeFriendCallSession(false, "Özel görüşme bağlantı koptuğu için sona erdi."));
  }
}

void VoiceModule::dispose() {
  levelTick_.dispose();
  speakingTick_.dispose();
  screenQualityTimer_.cancel();
  // Neither tells the server; their continuations find the client disposed.
  closeFriendCallSession(false);
  stopVoiceLocal(false);
  video_.dispose();
}

void VoiceModule::addDiagnostics(DiagnosticFacts& facts) const {
  facts.availableShareCount = remoteScreenShares_.size();
  facts.deliveryPeerCount = screenDeliveryPeerIds_.size();
  std::size_t explicitViewers = 0;
  if (const auto& self = context_.state().clientId()) {
    if (const auto viewers = screenShareViewers_.find(*self); viewers != screenShareViewers_.end()) {
      for (const auto& viewer : viewers->second) {
        // Only a boolean true counts as implicit. Of the viewers {"implicit": true}, {"implicit":
        // "true"} and {}, the last two are counted, giving 2; the type checks also keep get<bool>
        // from throwing.
        const bool implicit = viewer.is_object() && viewer.contains("implicit") && viewer["implicit"].is_boolean() &&
                              viewer["implicit"].get<bool>();
        if (!implicit) ++explicitViewers;
      }
    }
  }
  facts.explicitViewerCount = explicitViewers;
  // The peer table and the renderers arrive with the voice mesh.
  facts.remoteScreenCount = video_.remoteScreenRenderers().size();
  facts.mediaOperationInProgress = screenShareOperationRunning_ || cameraOperationRunning_ || video_.operationRunning();
}

qtk::Future<void> VoiceModule::joinVoice(const std::string& channelId) { return sessions_->joinVoice(channelId); }

qtk::Future<void> VoiceModule::stopVoiceLocal(bool tellServer, bool preserveMobileSession) {
  return sessions_->stopVoiceLocal(tellServer, preserveMobileSession);
}

qtk::Future<void> VoiceModule::closeFriendCallSession(bool tellServer, std::string status) {
  return sessions_->closeFriendCallSession(tellServer, status);
}

}  // namespace quatrima
