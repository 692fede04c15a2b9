#include "app/services/client/voice/voice_module.h"

#include <algorithm>
#include <array>

#include "app/models/server_session_messages.h"
#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {
namespace {

// Codes of a refused voice join.
constexpr std::array<std::string_view, 5> kVoiceRefusalCodes = {
    "voice_capacity", "voice_join_forbidden", "hidden_channel_forbidden", "account_muted", "room_frozen"};

}  // namespace

void VoiceModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  dispatcher.on("iceServers", [this](const nlohmann::json& frame) { handleIceServers(IceServersMessage::fromJson(frame)); });
  // The voice, screen-share and call messages arrive with the voice mesh; until then they change
  // nothing. "speaking" only repaints the speaking rings and so never notifies.
  for (const char* type : {"channelJoined", "voicePullRequested", "channelLeft", "signal", "screenShareStarted",
                           "screenShareViewers", "friendCallIncoming", "friendCallOutgoing", "friendCallAccepted",
                           "friendCallRejected", "friendCallEnded", "friendSignal"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
  dispatcher.on("speaking", [](const nlohmann::json&) {}, MessageDispatcher::Notify::never);
}

void VoiceModule::handleIceServers(const IceServersMessage& message) {
  QuatrimaStateChanges changes;
  changes.iceServers = JsonList(message.iceServers);
  context_.update(changes);
  iceExpiresAt_ = message.expiresAt();
  if (iceRefreshWaiter_ && !iceRefreshWaiter_->isCompleted()) iceRefreshWaiter_->complete();
  applyFreshIceConfiguration();
}

void VoiceModule::onWelcome(const WelcomeMessage&) {
  qualitySamples_.clear();
  iceExpiresAt_ = 0;
  screenDeliveryPeerIds_.clear();
}

void VoiceModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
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
  qualityTimer_.cancel();
  speakingTimer_.cancel();
  screenQualityTimer_.cancel();
  // Neither tells the server; their continuations find the client disposed.
  closeFriendCallSession(false);
  stopVoiceLocal(false);
}

void VoiceModule::addDiagnostics(DiagnosticFacts& facts) const {
  facts.availableShareCount = remoteScreenShares_.size();
  facts.deliveryPeerCount = screenDeliveryPeerIds_.size();
  std::size_t explicitViewers = 0;
  if (const auto& self = context_.state().clientId()) {
    if (const auto viewers = screenShareViewers_.find(*self); viewers != screenShareViewers_.end()) {
      for (const auto& viewer : viewers->second) {
        const bool implicit = viewer.is_object() && viewer.contains("implicit") && viewer["implicit"].is_boolean() &&
                              viewer["implicit"].get<bool>();
        if (!implicit) ++explicitViewers;
      }
    }
  }
  facts.explicitViewerCount = explicitViewers;
  // The peer table and the renderers arrive with the voice mesh.
  facts.remoteScreenCount = 0;
  facts.mediaOperationInProgress = screenShareOperationRunning_ || cameraOperationRunning_;
}

qtk::Future<void> VoiceModule::joinVoice(const std::string&) { return qtk::Future<void>::ready(); }

qtk::Future<void> VoiceModule::stopVoiceLocal(bool, bool) { return qtk::Future<void>::ready(); }

qtk::Future<void> VoiceModule::closeFriendCallSession(bool, std::string) { return qtk::Future<void>::ready(); }

}  // namespace quatrima
