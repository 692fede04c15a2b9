// The voice module's controls and quality facts, handed to the voice mesh; without a media
// engine mute and deafen still change the state, and there is nothing to measure.
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_module.h"

namespace quatrima {

void VoiceModule::toggleMute() {
  if (mesh_) return mesh_->toggleMute();
  context_.update({.muted = !context_.state().muted()});
  context_.notify();
}

void VoiceModule::toggleDeafen() {
  if (mesh_) return mesh_->toggleDeafen();
  context_.update({.deafened = !context_.state().deafened()});
  context_.notify();
}

void VoiceModule::setPushToTalkPressed(bool pressed) {
  if (mesh_) mesh_->setPushToTalkPressed(pressed);
}

void VoiceModule::pushToTalkKeyPressed() {
  if (mesh_) mesh_->pushToTalkKeyPressed();
}

void VoiceModule::releasePushToTalk() {
  if (mesh_) mesh_->releasePushToTalk();
}

bool VoiceModule::pushToTalkPressed() const { return mesh_ && mesh_->pushToTalkPressed(); }

std::function<void()> VoiceModule::watchConnectionQuality() {
  if (!mesh_) return [] {};
  return mesh_->watchConnectionQuality();
}

VoiceRecoveryNotice VoiceModule::voiceRecoveryNotice() const { return mesh_ ? mesh_->recoveryNotice() : VoiceRecoveryNotice{}; }

bool VoiceModule::hasQualityMetric(const std::string& key) const { return mesh_ && mesh_->hasQualityMetric(key); }

std::optional<double> VoiceModule::videoFps() const { return mesh_ ? mesh_->videoFps() : std::nullopt; }

}  // namespace quatrima
