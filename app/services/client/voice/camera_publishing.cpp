// The own camera: opened for the voice channel and the friend call, shown in a local renderer,
// sent to every voice peer under the "camera" media kind, and renegotiated. The server is never
// told; the camera travels only as media kinds between peers.
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/video_presets.h"
#include "app/services/client/voice/voice_video.h"

namespace quatrima {
namespace {

void release(const std::shared_ptr<media::MediaStream>& stream) {
  if (stream) stream->stop();
}

}  // namespace

// The start can be overtaken at every suspension, so it takes a generation number and compares it
// again afterwards; stopCamera raises that number. Errors in the main part are caught, and the
// camera is then taken down through stopCamera, which also handles a start that got only halfway.
qtk::Future<void> VoiceVideo::startCamera(std::string deviceId) {
  if (cameraStarting_ || cameraStopping_ || cameraStream_) co_return;
  if (!inVoiceOrCall()) {
    status("Kamerayı açmak için önce bir ses kanalına veya özel görüşmeye katıl.");
    co_return;
  }
  cameraStarting_ = true;
  const std::uint64_t generation = ++cameraGeneration_;
  // A copy of the shared flag stays readable after this object is gone. That is why overtaken
  // tests it before it touches a member.
  const std::shared_ptr<bool> alive = alive_;
  // A stop that overtook this start, a disposed client or a session that ended meanwhile.
  const auto overtaken = [this, alive, generation] { return !*alive || generation != cameraGeneration_; };
  std::exception_ptr failure;
  try {
    status("Kamera hazırlanıyor…");
    if (engine_ == nullptr) throw std::runtime_error("medya motoru yok");
    const qtk::Future<std::shared_ptr<media::MediaStream>> opening = engine_->openVideo(cameraCaptureRequest(deviceId));
    const std::shared_ptr<media::MediaStream> stream = co_await opening;
    // The user may have left the channel or call while the device was opening. The stream is not
    // yet in cameraStream_, so no stop would find it and it has to be released here.
    if (overtaken() || !inVoiceOrCall()) {
      release(stream);
      if (*alive) cameraStarting_ = false;
      co_return;
    }
    if (!stream->has(media::MediaKind::Video)) {
      // Released before the throw for the same reason: the failure path can only stop a stream
      // that is stored.
      release(stream);
      throw std::runtime_error("Kullanılabilir kamera bulunamadı.");
    }
    // From here on stopCamera finds the stream and stops it, so the later exits do not release it
    // themselves.
    cameraStream_ = stream;
    cameraRenderer_ = engine_->createVideoRenderer();
    cameraRenderer_->setSource(stream);
    for (const std::shared_ptr<VoiceMesh::Peer>& peer : peerSnapshot()) {
      if (overtaken()) break;
      // A peer in the snapshot may no longer be the current one for its client, and then gets no
      // track.
      if (!mesh_->isCurrent(peer)) continue;
      for (const auto& track : stream->tracksOf(media::MediaKind::Video)) {
        // The senders are kept because stopCameraNow needs them to take the tracks off again.
        peer->cameraSenders.push_back(peer->connection->addTrack(track, {stream->id()}));
      }
      mesh_->sendMediaKind(peer->clientId, stream->id(), "camera", true);
    }
    if (neighbours_.addToFriendCall) neighbours_.addToFriendCall(stream, "camera");
    // A stop that came in between has already taken the stream, so the state must not be set to
    // enabled after it.
    if (overtaken()) {
      if (*alive) cameraStarting_ = false;
      co_return;
    }
    QuatrimaStateChanges changes;
    changes.status = "Kamera açıldı.";
    // Set before the renegotiation, so that if that fails, stopCameraNow sees an enabled camera
    // and publishes that it is off.
    changes.cameraEnabled = true;
    context_.update(changes);
    context_.notify();
    const qtk::Future<void> renegotiating = renegotiateAll();
    co_await renegotiating;
    if (*alive) cameraStarting_ = false;
  } catch (...) {
    // co_await is not allowed inside a catch block, so the exception is kept and handled below.
    failure = std::current_exception();
  }
  if (!failure || !*alive) co_return;
  context_.record("camera", messageOf(failure), "error", {{"fatal", false}});
  cameraStarting_ = false;
  const qtk::Future<void> stopping = stopCamera();
  co_await stopping;
  if (!*alive) co_return;
  // Written after the stop, whose own "Kamera kapatıldı." would otherwise replace the reason on
  // the status line.
  status("Kamera açılamadı: " + messageOf(failure));
}

qtk::Future<void> VoiceVideo::stopCamera() {
  if (cameraStopping_) return qtk::Future<void>::ready();
  cameraStopping_ = true;
  // Raised even when no stream is open yet, which is how a start still waiting for its device
  // learns that it was cancelled.
  ++cameraGeneration_;
  return stopCameraNow();
}

qtk::Future<void> VoiceVideo::stopCameraNow() {
  const std::shared_ptr<bool> alive = alive_;
  // The members are emptied before the first suspension, so the rest works on local copies that no
  // other call can take down a second time.
  const std::shared_ptr<media::MediaStream> stream = std::move(cameraStream_);
  const std::shared_ptr<media::VideoRenderer> renderer = std::move(cameraRenderer_);
  cameraStream_.reset();
  cameraRenderer_.reset();
  std::exception_ptr failure;
  try {
    if (renderer) {
      if (renderer->source()) renderer->setSource(nullptr);
      renderer->dispose();
    }
    if (stream) {
      for (const std::shared_ptr<VoiceMesh::Peer>& peer : peerSnapshot()) {
        mesh_->sendMediaKind(peer->clientId, stream->id(), "camera", false);
        // A sender that cannot be switched off is left to its connection's end.
        for (const auto& sender : peer->cameraSenders) {
          try {
            peer->connection->removeTrack(sender);
          } catch (...) {
          }
        }
        peer->cameraSenders.clear();
      }
      if (neighbours_.removeFromFriendCall) neighbours_.removeFromFriendCall(stream, "camera");
      stream->stop();
    }
    // A start that failed before it published the camera skips this, so the state stays as it was
    // and no renegotiation runs.
    if (context_.state().cameraEnabled()) {
      QuatrimaStateChanges changes;
      changes.status = "Kamera kapatıldı.";
      changes.cameraEnabled = false;
      context_.update(changes);
      context_.notify();
      const qtk::Future<void> renegotiating = renegotiateAll();
      co_await renegotiating;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Reset on failure too, before the exception goes on; otherwise every later start and stop would
  // return at the top.
  if (*alive) cameraStopping_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quatrima
