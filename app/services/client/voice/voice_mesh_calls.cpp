// The voice session's side of the friend call: the call runs in its own session object and
// shares the session's one microphone, which it opens when none is open and releases at its
// end unless a voice channel still uses it.
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {

void VoiceMesh::startFriendCallSession(const std::string& callId, bool initiator, const RoomUser& peer) {
  auto starting = call_->start(callId, initiator, peer);
  (void)starting;
}

qtk::Future<void> VoiceMesh::closeFriendCallSession(bool tellServer, const std::string& status) {
  return call_->close(tellServer, status);
}

void VoiceMesh::receiveFriendCallSignal(const std::string& callId, const std::string& from, const SignalPayload& payload) {
  call_->receive(callId, from, FriendCallSignal{.media = payload});
}

void VoiceMesh::receiveFriendSignal(const std::string& callId, const std::string& from, const FriendCallSignal& signal) {
  call_->receive(callId, from, signal);
}

bool VoiceMesh::friendCallSessionRunning() const { return call_->running(); }

bool VoiceMesh::friendCallEndedBefore(const std::string& callId) const { return call_->endedBefore(callId); }

qtk::Future<std::shared_ptr<media::MediaStream>> VoiceMesh::ensureMicrophone() {
  if (microphone_) co_return microphone_;
  const std::shared_ptr<bool> alive = alive_;
  const qtk::Future<std::shared_ptr<media::MediaStream>> opening = createAudioStream(false);
  std::shared_ptr<media::MediaStream> opened = co_await opening;
  if (!*alive) {
    opened->stop();
    throw std::runtime_error("the session ended while the microphone opened");
  }
  // Another user of the session opened one meanwhile: that one is shared.
  if (microphone_) {
    opened->stop();
    co_return microphone_;
  }
  microphone_ = std::move(opened);
  co_return microphone_;
}

void VoiceMesh::releaseMicrophone() {
  if (!microphone_) return;
  microphone_->stop();
  microphone_.reset();
}

}  // namespace quatrima
