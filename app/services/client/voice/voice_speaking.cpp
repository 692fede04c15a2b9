// Who speaks: the own microphone measured every 90 ms (in a voice channel or a friend call),
// each peer's received voice at most once a second (unless the server already reports on that
// peer), merged with the server's word into one speaking set and one level. In a call the own
// speaking goes to the call's peer, whose own reports say when it speaks. Changes raise the
// level and speaking counters instead of notifying every screen.
//
// The levels come from the tracks' own meters (the energy the engine's level elements measured),
// not from the connections' statistics: the microphone is one track shared by every connection,
// so reading it once is what reading each connection's "media-source" report would give, and a
// tick then costs no statistics at all.
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"
#include "app/services/client/voice/voice_routing.h"

namespace quatrima {

void VoiceMesh::startVoiceTimers() {
  qualityTimer_ = qtk::Timer::periodic(kQualityInterval, [this] {
    auto passing = updateQuality();
    (void)passing;
  });
  speakingTimer_ = qtk::Timer::periodic(kSpeakingInterval, [this] { updateSpeakingActivity(); });
  setLocalVoiceActive();
  auto passing = updateQuality();
  (void)passing;
  updateSpeakingActivity();
}

void VoiceMesh::stopVoiceTimers() {
  qualityTimer_.cancel();
  speakingTimer_.cancel();
  resetSpeaking();
  qualitySamples_.clear();
  downPeers_.clear();
  voicePeerConnected_ = false;
}

void VoiceMesh::resetSpeaking() {
  localSpeaking_ = false;
  lastLoudAt_.reset();
  lastSentSpeaking_ = false;
  lastSpeakingSentAt_.reset();
  lastPeerLevelCheckAt_.reset();
  activityLevels_.clear();
  serverSpeakingIds_.clear();
  serverSpeakingPeers_.clear();
  localSpeakingPeers_.clear();
  peerSpeakingHoldUntil_.clear();
  if (context_.disposed()) return;
  const bool hadSpeakers = !context_.state().speakingClientIds().empty();
  context_.update({.micLevel = 0.0, .speakingClientIds = TextSet()});
  if (neighbours_.levelTick != nullptr) neighbours_.levelTick->bump();
  if (hadSpeakers && neighbours_.speakingTick != nullptr) neighbours_.speakingTick->bump();
}

void VoiceMesh::startCallSpeakingMeter() {
  speakingTimer_.cancel();
  speakingTimer_ = qtk::Timer::periodic(kSpeakingInterval, [this] { updateSpeakingActivity(); });
  updateSpeakingActivity();
}

void VoiceMesh::stopCallSpeakingMeter() {
  speakingTimer_.cancel();
  resetSpeaking();
}

void VoiceMesh::setLocalVoiceActive() {
  localSpeaking_ = false;
  lastLoudAt_.reset();
  sendSpeaking(false);
  publishSpeaking();
}

void VoiceMesh::updateSpeakingActivity() {
  if (!*alive_ || context_.disposed()) return;
  if (!context_.state().voiceChannelId() && !context_.state().inFriendCall()) {
    if (!context_.state().speakingClientIds().empty()) {
      context_.update({.speakingClientIds = TextSet()});
      context_.notify();
    }
    return;
  }
  const auto now = context_.scheduler().now();
  const bool ownIdSet = context_.state().clientId().has_value();
  double level = 0;
  if (!ownIdSet || !effectiveLocalMicOpen()) {
    localSpeaking_ = false;
    lastLoudAt_.reset();
  } else {
    level = readInputLevel();
    if (level > kLocalSpeakingThreshold) {
      localSpeaking_ = true;
      lastLoudAt_ = now;
    } else if (localSpeaking_ && (!lastLoudAt_ || now - *lastLoudAt_ > kLocalSpeakingHold)) {
      localSpeaking_ = false;
    }
  }
  sendSpeaking(localSpeaking_ && !context_.state().muted() && ownIdSet);
  publishSpeaking(level);
  if (!peers_.empty() && (!lastPeerLevelCheckAt_ || now - *lastPeerLevelCheckAt_ >= kPeerLevelInterval)) {
    lastPeerLevelCheckAt_ = now;
    updatePeerSpeakingActivity();
    publishSpeaking(level);
  }
}

double VoiceMesh::readInputLevel() {
  // Alone in a channel nothing is sent, so nothing counts as said.
  if ((peers_.empty() && !call_->peer()) || !microphone_) return 0;
  const auto tracks = microphone_->tracksOf(media::MediaKind::Audio);
  if (tracks.empty()) return 0;
  const media::AudioEnergy energy = tracks.front()->audioEnergy();
  return activityLevels_.energyLevel("local:" + tracks.front()->id(), energy.total, energy.seconds);
}

double VoiceMesh::readRemotePeerLevel(const std::string& clientId, const Peer& peer) {
  const std::shared_ptr<media::MediaStream> stream = peer.audioRenderer->source();
  if (!stream) return 0;
  const auto tracks = stream->tracksOf(media::MediaKind::Audio);
  if (tracks.empty()) return 0;
  const media::AudioEnergy energy = tracks.front()->audioEnergy();
  return activityLevels_.energyLevel("remote:" + clientId + ":" + tracks.front()->id(), energy.total, energy.seconds);
}

void VoiceMesh::updatePeerSpeakingActivity() {
  const auto now = context_.scheduler().now();
  const auto gone = [this](const std::string& id) { return peers_.count(id) == 0; };
  std::erase_if(localSpeakingPeers_, gone);
  std::erase_if(peerSpeakingHoldUntil_, [&](const auto& entry) { return gone(entry.first); });
  for (const auto& [id, peer] : peers_) {
    if (serverSpeakingPeers_.count(id) != 0) continue;
    const double peak = readRemotePeerLevel(id, *peer);
    const RoomUser* member = roomUserByClientId(context_.state(), id);
    const auto hold = peerSpeakingHoldUntil_.find(id);
    if (member != nullptr && member->muted) {
      localSpeakingPeers_.erase(id);
      peerSpeakingHoldUntil_.erase(id);
    } else if (peak > kPeerSpeakingThreshold) {
      localSpeakingPeers_.insert(id);
      peerSpeakingHoldUntil_[id] = now + kPeerSpeakingHold;
    } else if (hold == peerSpeakingHoldUntil_.end() || now >= hold->second) {
      localSpeakingPeers_.erase(id);
      peerSpeakingHoldUntil_.erase(id);
    }
  }
}

void VoiceMesh::publishSpeaking(std::optional<double> micLevel) {
  if (context_.disposed()) return;
  const QuatrimaState& state = context_.state();
  std::set<std::string> speaking = serverSpeakingIds_;
  speaking.insert(localSpeakingPeers_.begin(), localSpeakingPeers_.end());
  const std::optional<std::string>& own = state.clientId();
  if (localSpeaking_ && !state.muted() && own) {
    speaking.insert(*own);
    if (state.user() && !state.user()->userId.empty()) speaking.insert(state.user()->userId);
  } else if (own) {
    // An own user id the server reports stays: another device of the same user speaks.
    speaking.erase(*own);
  }
  const double level = micLevel.value_or(state.micLevel());
  const bool setChanged = speaking != state.speakingClientIds().toSet();
  if (!setChanged && std::abs(level - state.micLevel()) <= 0.008) return;
  QuatrimaStateChanges changes;
  changes.micLevel = level;
  if (setChanged) changes.speakingClientIds = TextSet(std::move(speaking));
  context_.update(changes);
  if (neighbours_.levelTick != nullptr) neighbours_.levelTick->bump();
  if (setChanged && neighbours_.speakingTick != nullptr) neighbours_.speakingTick->bump();
}

void VoiceMesh::sendSpeaking(bool speaking) {
  const auto now = context_.scheduler().now();
  const bool resendDue = speaking && (!lastSpeakingSentAt_ || now - *lastSpeakingSentAt_ >= kSpeakingResend);
  if (speaking == lastSentSpeaking_ && !resendDue) return;
  lastSentSpeaking_ = speaking;
  if (speaking) {
    lastSpeakingSentAt_ = now;
  } else {
    lastSpeakingSentAt_.reset();
  }
  if (context_.state().voiceChannelId()) context_.send({{"type", "setSpeaking"}, {"speaking", speaking}});
  if (context_.state().inFriendCall()) call_->sendSpeaking(speaking);
}

void VoiceMesh::applyServerSpeaking(const std::string& clientId, const std::string& userId, bool speaking) {
  if (clientId.empty() && userId.empty()) return;
  if (!clientId.empty()) {
    // From now on the server alone decides for that peer.
    serverSpeakingPeers_.insert(clientId);
    localSpeakingPeers_.erase(clientId);
    peerSpeakingHoldUntil_.erase(clientId);
  }
  for (const std::string& id : {clientId, userId}) {
    if (id.empty()) continue;
    if (speaking) {
      serverSpeakingIds_.insert(id);
    } else {
      serverSpeakingIds_.erase(id);
    }
  }
  publishSpeaking();
}

void VoiceMesh::publishSpeakingState() {
  if (neighbours_.serverSpeakingIds) serverSpeakingIds_ = neighbours_.serverSpeakingIds();
  publishSpeaking();
}

}  // namespace quatrima
