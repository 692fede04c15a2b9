// The voice side of the room handlers: what a room end, a member list, a roster or a cleared
// tournament talk asks of the voice mesh. Nothing here is awaited; the engine keeps each
// peer's work in order itself.
#include "app/services/client/voice/voice_module.h"

namespace quatrima {

void VoiceModule::stopLocal() { stopVoiceLocal(false); }

void VoiceModule::applyPeerVolumes() {
  for (const std::string& peerId : engine_->connectedPeerIds()) engine_->applyPeerVolume(peerId);
}

void VoiceModule::publishSpeakingState() { engine_->publishSpeakingState(); }

void VoiceModule::followRoster() {
  auto syncing = engine_->syncTournamentAudioSenders();
  (void)syncing;
  applyPeerVolumes();
  engine_->syncPeers();
}

void VoiceModule::tournamentTalkCleared() {
  engine_->syncLocalMicTransmission();
  auto syncing = engine_->syncTournamentAudioSenders();
  (void)syncing;
}

void VoiceModule::setLocalMuted(bool muted) { engine_->setLocalMuted(muted); }

}  // namespace quatrima
