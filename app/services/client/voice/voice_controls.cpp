// What the others hear and what the user hears: mute, push-to-talk and deafen, the per-member
// voice volumes, and the tournament routing of the microphone. Every switch changes a track's
// feed or a playback gain on the connections as they are; nothing is renegotiated.
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"
#include "app/services/client/voice/voice_routing.h"

namespace quatrima {

// ---- Mute, push-to-talk, deafen ----

bool VoiceMesh::effectiveLocalMicOpen() const {
  const QuatrimaState& state = context_.state();
  return !state.muted() && (state.voiceMode() != "ptt" || pushToTalkPressed_);
}

void VoiceMesh::sendMicState() {
  const QuatrimaState& state = context_.state();
  const bool open = effectiveLocalMicOpen();
  const bool pttIdle = state.voiceMode() == "ptt" && !state.muted() && !open;
  context_.send({{"type", "setMicState"}, {"muted", !open}, {"pttIdle", pttIdle}});
}

void VoiceMesh::setLocalMuted(bool muted) {
  if (!microphone_) return;
  for (const auto& track : microphone_->tracksOf(media::MediaKind::Audio)) track->setEnabled(!muted);
}

void VoiceMesh::holdMicrophone() { setLocalMuted(!effectiveLocalMicOpen()); }

void VoiceMesh::syncLocalMicTransmission() {
  // The snapshot is replaced below, so what it says is read first.
  const bool open = effectiveLocalMicOpen();
  const bool muted = context_.state().muted();
  const bool ptt = context_.state().voiceMode() == "ptt";
  const bool pttIdle = ptt && !muted && !open;
  const bool inVoice = context_.state().voiceChannelId().has_value();
  setLocalMuted(!open);
  // A closed microphone stops counting as speaking at once; an opened one is measured from its
  // current counters on.
  setLocalVoiceActive();
  if (open && inVoice) updateSpeakingActivity();
  if (inVoice) sendMicState();
  // The call's peer hears of it too (nothing is sent outside a call).
  call_->sendMicState(!open);
  VoiceStatus status = VoiceStatus::connected;
  if (muted) {
    status = VoiceStatus::microphoneOff;
  } else if (pttIdle) {
    status = VoiceStatus::awaitingPushToTalk;
  } else if (ptt) {
    status = VoiceStatus::speaking;
  }
  context_.update({.voiceStatus = status});
  context_.notify();
}

void VoiceMesh::toggleMute() {
  context_.update({.muted = !context_.state().muted()});
  syncLocalMicTransmission();
}

void VoiceMesh::setPushToTalkPressed(bool pressed) {
  const QuatrimaState& state = context_.state();
  if (state.voiceMode() != "ptt") return;
  if (!state.voiceChannelId() && !state.inFriendCall()) return;
  if (pressed == pushToTalkPressed_) return;
  pushToTalkPressed_ = pressed;
  syncLocalMicTransmission();
}

void VoiceMesh::pushToTalkKeyPressed() {
  const QuatrimaState& state = context_.state();
  if (state.voiceMode() != "ptt") return;
  // A press outside voice and calls opens nothing, so it flips nothing either: otherwise the
  // first press after joining would close a microphone that never opened.
  if (!state.voiceChannelId() && !state.inFriendCall()) return;
  pushToTalkToggle_ = !pushToTalkToggle_;
  setPushToTalkPressed(pushToTalkToggle_);
}

void VoiceMesh::releasePushToTalk() {
  pushToTalkToggle_ = false;
  setPushToTalkPressed(false);
}

void VoiceMesh::toggleDeafen() {
  const bool deafened = !context_.state().deafened();
  context_.update({.deafened = deafened});
  if (context_.state().voiceChannelId()) context_.send({{"type", "setDeafenedState"}, {"deafened", deafened}});
  for (const auto& [id, peer] : peers_) applyPeerVolume(id);
  call_->applyVolume();
  call_->applyScreenAudioVolume();
  context_.notify();
}

// ---- Volumes ----

void VoiceMesh::applyPeerVolume(const std::string& peerId) {
  const auto found = peers_.find(peerId);
  if (found == peers_.end()) return;
  const std::shared_ptr<media::MediaStream> stream = found->second->audioRenderer->source();
  if (!stream) return;
  // A track disabled by an earlier deafen plays again; the gain alone silences now.
  for (const auto& track : stream->tracksOf(media::MediaKind::Audio)) {
    if (!track->enabled()) track->setEnabled(true);
  }
  found->second->audioRenderer->setVolume(peerPlaybackGain(context_.state(), peerId));
}

qtk::Future<void> VoiceMesh::applyUserVolume(const std::string& key) {
  for (const auto& [id, peer] : peers_) {
    const RoomUser* member = roomUserByClientId(context_.state(), id);
    if (member != nullptr && volumeKey(*member) == key) applyPeerVolume(id);
  }
  // The call's peer plays at its own user's volume.
  call_->applyVolume();
  return qtk::Future<void>::ready();
}

void VoiceMesh::attachRemoteAudio(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream) {
  peer->audioRenderer->setSource(stream);
  applyPeerVolume(peer->clientId);
  context_.notify();
}

// ---- Tournament routing ----

qtk::Future<void> VoiceMesh::syncTournamentAudioSendersFor(std::shared_ptr<Peer> peer) {
  if (peer->micSenders.empty()) co_return;
  std::shared_ptr<media::MediaStreamTrack> wanted;
  if (microphone_) {
    const auto tracks = microphone_->tracksOf(media::MediaKind::Audio);
    if (!tracks.empty()) wanted = tracks.front();
  }
  const bool managementTalk = neighbours_.tournamentManagementTalk && neighbours_.tournamentManagementTalk();
  if (!shouldSendMicToPeerInTournament(context_.state(), peer->clientId, managementTalk)) wanted = nullptr;
  if (wanted == peer->sentMicTrack) co_return;
  peer->sentMicTrack = wanted;
  const std::shared_ptr<bool> alive = alive_;
  for (const auto& sender : peer->micSenders) {
    try {
      // Switching the sender's feed keeps the media line: no renegotiation.
      const qtk::Future<void> replacing = sender->replaceTrack(wanted);
      co_await replacing;
    } catch (...) {
      if (*alive) {
        context_.record("voice", "Mikrofon yönlendirilemedi.", "debug",
                        {{"peer", peer->clientId}, {"error", errorText(std::current_exception())}});
      }
    }
    if (!*alive) co_return;
  }
}

qtk::Future<void> VoiceMesh::syncTournamentAudioSenders() {
  std::vector<std::shared_ptr<Peer>> all;
  for (const auto& [id, peer] : peers_) all.push_back(peer);
  const std::shared_ptr<bool> alive = alive_;
  for (const std::shared_ptr<Peer>& peer : all) {
    const qtk::Future<void> syncing = syncTournamentAudioSendersFor(peer);
    co_await syncing;
    if (!*alive) co_return;
  }
}

}  // namespace quatrima
