// The session's microphone: opening it with the settings (a chosen device falls back once to
// the default), swapping it for a new one when the devices or settings change, and the output
// device of the remote voices.
#include <algorithm>

#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {
qtk::Future<std::shared_ptr<media::MediaStream>> VoiceMesh::createAudioStream(bool raw) {
  // A chosen device that cannot be opened is tried once more as the default by the engine,
  // which records the "audio-device" warning.
  const QuatrimaState& state = context_.state();
  media::AudioCaptureRequest request = media::audioCaptureRequestFromConstraints(
      {{"audio", captureConstraintsFor(state, raw).toJson()}, {"video", false}});
  request.gain = captureGain(state.micVolume());
  return engine_.openMicrophone(std::move(request));
}

bool VoiceMesh::localAudioStreamHasAudioTrack() const {
  if (!microphone_) return false;
  const auto tracks = microphone_->tracksOf(media::MediaKind::Audio);
  return std::any_of(tracks.begin(), tracks.end(), [](const auto& track) { return track->live(); });
}

qtk::Future<void> VoiceMesh::replaceLocalAudioTrack() {
  if (!microphone_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = voiceGeneration_;
  const qtk::Future<std::shared_ptr<media::MediaStream>> opening = createAudioStream(false);
  const std::shared_ptr<media::MediaStream> fresh = co_await opening;
  const auto tracks = fresh->tracksOf(media::MediaKind::Audio);
  if (!*alive || !microphone_ || tracks.empty()) {
    fresh->stop();
    co_return;
  }
  const std::shared_ptr<media::MediaStreamTrack> track = tracks.front();
  track->setEnabled(effectiveLocalMicOpen());
  std::vector<std::shared_ptr<Peer>> all;
  for (const auto& [id, peer] : peers_) all.push_back(peer);
  std::vector<std::shared_ptr<media::RtpSender>> senders;
  for (const std::shared_ptr<Peer>& peer : all) senders.insert(senders.end(), peer->micSenders.begin(), peer->micSenders.end());
  // The friend call shares the microphone: its connection would otherwise go on sending the old
  // one, stopped below, and the peer would hear nothing more.
  const std::shared_ptr<FriendCallSession::Peer> call = call_->peer();
  if (call) senders.insert(senders.end(), call->micSenders.begin(), call->micSenders.end());
  // The senders switched so far, with the track each carried.
  std::vector<std::pair<std::shared_ptr<media::RtpSender>, std::shared_ptr<media::MediaStreamTrack>>> switched;
  std::exception_ptr failure;
  try {
    for (const auto& sender : senders) {
      std::shared_ptr<media::MediaStreamTrack> previous = sender->track();
      if (!previous) continue;  // withheld on purpose; left alone
      const qtk::Future<void> replacing = sender->replaceTrack(track);
      co_await replacing;
      if (!*alive) co_return;
      switched.emplace_back(sender, std::move(previous));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The old microphone stays in use everywhere: a connection switched before the failure
    // would otherwise send the released one's silence.
    for (const auto& [sender, previous] : switched) {
      try {
        const qtk::Future<void> restoring = sender->replaceTrack(previous);
        co_await restoring;
      } catch (...) {
        // That connection keeps what it has; the failure below is reported either way.
      }
      if (!*alive) co_return;
    }
    fresh->stop();
    std::rethrow_exception(failure);
  }
  if (!*alive) co_return;
  (void)generation;
  for (const std::shared_ptr<Peer>& peer : all) {
    if (peer->sentMicTrack) peer->sentMicTrack = track;
  }
  microphone_->stop();
  microphone_ = fresh;
  pushToTalkPressed_ = false;
  pushToTalkToggle_ = false;
  holdMicrophone();
  if (context_.state().voiceChannelId()) {
    sendMicState();
    // The new microphone's meter starts from its own counters.
    setLocalVoiceActive();
  } else if (context_.state().inFriendCall()) {
    call_->sendMicState(!effectiveLocalMicOpen());
    setLocalVoiceActive();
  }
}

qtk::Future<void> VoiceMesh::applyOutputDevice() {
  const std::string device = context_.state().outputDeviceId();
  if (device.empty()) co_return;
  std::vector<std::shared_ptr<media::AudioRenderer>> renderers;
  for (const auto& [id, peer] : peers_) renderers.push_back(peer->audioRenderer);
  // The friend call's voice and screen audio move with the voice channel's.
  if (const std::shared_ptr<FriendCallSession::Peer> call = call_->peer()) {
    renderers.push_back(call->audioRenderer);
    if (call->screenAudioRenderer) renderers.push_back(call->screenAudioRenderer);
  }
  const std::shared_ptr<bool> alive = alive_;
  for (const std::shared_ptr<media::AudioRenderer>& renderer : renderers) {
    try {
      const qtk::Future<void> routing = renderer->setOutputDevice(device);
      co_await routing;
    } catch (...) {
      // One renderer that cannot move leaves the next to try.
    }
    if (!*alive) co_return;
  }
}

}  // namespace quatrima
