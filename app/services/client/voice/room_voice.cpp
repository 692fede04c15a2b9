// The voice side of the room handlers: what a room end, a member list, a roster or a cleared
// tournament talk asks of the voice mesh. Nothing here is awaited; the engine keeps each
// peer's work in order itself.
#include "app/services/client/voice/voice_module.h"

namespace quatrima {

void VoiceModule::stopLocal() { stopVoiceLocal(false); }

void VoiceModule::applyPeerVolumes() {
  for (const std::string& peerId : sessions_->connectedPeerIds()) sessions_->applyPeerVolume(peerId);
}

void VoiceModule::publishSpeakingState() { sessions_->publishSpeakingState(); }

void VoiceModule::followRoster() {
  auto syncing = sessions_->syncTournamentAudioSenders();
  (void)syncing;
  applyPeerVolumes();
  sessions_->syncPeers();
}

void VoiceModule::tournamentTalkCleared() {
  sessions_->syncLocalMicTransmission();
  auto syncing = sessions_->syncTournamentAudioSenders();
  (void)syncing;
}

void VoiceModule::setLocalMuted(bool muted) { sessions_->setLocalMuted(muted); }

}  // namespace quatrima
