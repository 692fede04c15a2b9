// The friend call's media: the peer's voice, camera and screens routed to their slots by the
// kinds the peer announces, the own camera and screens published into the call, and the
// volumes of the peer's voice and screen audio.
#include <algorithm>

#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/friend_call_session.h"

namespace quatrima {
namespace {

// A null stream counts as holding no video. The answer depends on the tracks the stream has at the
// moment of the call, so it can change between two track events of one stream.
bool holdsVideo(const std::shared_ptr<media::MediaStream>& stream) { return stream && stream->has(media::MediaKind::Video); }

bool shows(const std::shared_ptr<media::MediaStream>& slot, const std::string& streamId) {
  return slot && slot->id() == streamId;
}

// The user's volume for `key` as a gain: 100 (the default) plays at 1, 200 at 2.
double storedGain(const QuatrimaState& state, const std::string& key) {
  // A user with no stored volume plays at 100 percent. The clamp bounds whatever is stored: 150
  // gives 1.5, 250 gives 2.0, and a negative value gives 0.
  const double* stored = state.userVolumes().find(key);
  const double percent = stored != nullptr ? *stored : 100.0;
  return std::clamp(percent / 100.0, 0.0, 2.0);
}

}  // namespace

// ---- The peer's media ----

void FriendCallSession::remoteTrack(const std::shared_ptr<Peer>& peer, const media::TrackEvent& event) {
  // Announcements and slots are both matched by stream id, so a track that belongs to no stream
  // cannot be placed.
  if (event.streams.empty()) return;
  const std::shared_ptr<media::MediaStream>& stream = event.streams.front();
  // An audio track whose stream already holds video goes the video way too: attachScreen runs
  // again for that stream and can now connect its sound. Sound that comes before its picture goes
  // to routeAudio first, and is connected when the video track arrives.
  if (event.track->kind() == media::MediaKind::Video || holdsVideo(stream)) {
    attachVideo(peer, stream);
  } else {
    routeAudio(peer, stream);
  }
}

void FriendCallSession::remoteTrackRemoved(const std::shared_ptr<Peer>& peer, const media::TrackEvent& event) {
  if (event.streams.empty()) return;
  const std::shared_ptr<media::MediaStream>& stream = event.streams.front();
  // A lone voice track that leaves changes nothing here. The voice renderer keeps its source until
  // the call's renderers are released.
  if (event.track->kind() == media::MediaKind::Video || holdsVideo(stream)) detachVideo(peer, stream->id());
}

void FriendCallSession::routeAudio(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream) {
  // The audio of a screen the peer announced plays with that screen.
  if (const auto kind = peer->mediaKinds.find(stream->id()); kind != peer->mediaKinds.end() && kind->second != "camera") {
    return;
  }
  peer->audioRenderer->setSource(stream);
  // This has to follow setSource: applyVolume returns early while the renderer has no source, so
  // an earlier call would leave the stored volume or the deafening unapplied.
  applyVolume();
  context_.notify();
}

void FriendCallSession::attachVideo(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream) {
  if (!holdsVideo(stream)) return;
  const auto found = peer->mediaKinds.find(stream->id());
  // Video the peer has not announced yet is taken for its first screen.
  const std::string kind = found != peer->mediaKinds.end() ? found->second : "screen";
  if (kind == "camera") {
    attachCamera(peer, stream);
  } else {
    attachScreen(peer, stream, kind == "screen2");
  }
}

void FriendCallSession::attachScreen(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream,
                                     bool secondary) {
  if (!holdsVideo(stream)) return;
  if (secondary) {
    peer->secondaryScreen = stream;
    showVideo(peer->secondaryScreenRenderer, stream);
  } else {
    peer->screen = stream;
    showVideo(peer->screenRenderer, stream);
    if (stream->has(media::MediaKind::Audio)) {
      // The sound renderer outlives a single share. detachScreen only empties its source, and
      // releaseRenderers disposes of it when the call ends, so a later share reuses it and skips
      // the device routing below.
      if (!peer->screenAudioRenderer) {
        peer->screenAudioRenderer = engine_.createAudioRenderer();
        if (const std::string& output = context_.state().outputDeviceId(); !output.empty()) {
          // A device that cannot be opened leaves the default playing.
          auto routing = peer->screenAudioRenderer->setOutputDevice(output);
          routing.then([](const qtk::Future<void>& done) { (void)done.error(); });
        }
      }
      peer->screenAudioRenderer->setSource(stream);
    }
    // The slot must be filled before this call, which does nothing without a first screen. It
    // brings a mute or deafening chosen before the share onto the new tracks.
    applyScreenAudioVolume();
  }
  context_.notify();
}

void FriendCallSession::attachCamera(const std::shared_ptr<Peer>& peer, const std::shared_ptr<media::MediaStream>& stream) {
  if (!holdsVideo(stream)) return;
  peer->camera = stream;
  showVideo(peer->cameraRenderer, stream);
  context_.notify();
}

void FriendCallSession::detachScreen(const std::shared_ptr<Peer>& peer, bool secondary) {
  std::shared_ptr<media::MediaStream>& slot = secondary ? peer->secondaryScreen : peer->screen;
  // The end of a share can be reported twice, by its announcement and by the removed track. The
  // second report finds the slot empty and stops here, without another notification.
  if (!slot) return;
  if (!secondary && peer->screenAudioRenderer) peer->screenAudioRenderer->setSource(nullptr);
  slot.reset();
  dropVideo(secondary ? peer->secondaryScreenRenderer : peer->screenRenderer);
  context_.notify();
}

void FriendCallSession::detachCamera(const std::shared_ptr<Peer>& peer) {
  if (!peer->camera) return;
  peer->camera.reset();
  dropVideo(peer->cameraRenderer);
  context_.notify();
}

void FriendCallSession::showVideo(std::shared_ptr<media::VideoRenderer>& renderer,
                                  const std::shared_ptr<media::MediaStream>& stream) {
  // The renderer is a reference to the peer's own slot, so a new one is stored there. An existing
  // one is reused and just gets the other stream.
  if (!renderer) renderer = engine_.createVideoRenderer();
  // A renderer that cannot take the stream leaves the slot dark; the call goes on.
  try {
    renderer->setSource(stream);
  } catch (...) {
  }
}

void FriendCallSession::dropVideo(std::shared_ptr<media::VideoRenderer>& renderer) {
  if (!renderer) return;
  try {
    renderer->setSource(nullptr);
  } catch (...) {
  }
  // Disposal happens even when clearing the source threw. The emptied slot then makes the next
  // showVideo create a fresh renderer.
  renderer->dispose();
  renderer.reset();
}

void FriendCallSession::detachVideo(const std::shared_ptr<Peer>& peer, const std::string& streamId) {
  std::string kind;
  if (const auto found = peer->mediaKinds.find(streamId); found != peer->mediaKinds.end()) {
    kind = found->second;
    // The announcement goes with the stream; if the same id comes back unannounced, it is treated
    // as a first screen again.
    peer->mediaKinds.erase(found);
  }
  // Either the announced kind or the slot holding the stream decides. Video that was never
  // announced has an empty kind and is found by its slot: it sits in the first screen, so the last
  // branch removes it.
  if (kind == "camera" || shows(peer->camera, streamId)) {
    detachCamera(peer);
  } else if (kind == "screen2" || shows(peer->secondaryScreen, streamId)) {
    detachScreen(peer, true);
  } else if (kind == "screen" || shows(peer->screen, streamId)) {
    detachScreen(peer, false);
  }
}

void FriendCallSession::receiveMediaKind(const std::shared_ptr<Peer>& peer, const SignalMediaKind& announced) {
  const std::string& id = announced.streamId;
  const std::string& kind = announced.kind;
  if (id.empty() || (kind != "camera" && kind != "screen" && kind != "screen2")) return;
  // The kind is stored even for an inactive announcement, because detachVideo reads it to choose
  // the slot and then erases it. For an active one it waits here for tracks that arrive later.
  peer->mediaKinds[id] = kind;
  if (!announced.active) {
    detachVideo(peer, id);
    return;
  }
  // Video that came before its announcement was taken for the first screen: it moves now.
  if (kind == "camera" && shows(peer->screen, id)) {
    // This copy keeps the stream in hand, since detachScreen empties the slot it came from.
    // Detaching first also takes the stream's sound off the screen renderer.
    const std::shared_ptr<media::MediaStream> stream = peer->screen;
    detachScreen(peer, false);
    attachCamera(peer, stream);
  } else if (kind == "screen2" && shows(peer->screen, id)) {
    const std::shared_ptr<media::MediaStream> stream = peer->screen;
    detachScreen(peer, false);
    attachScreen(peer, stream, true);
  }
}

// ---- The own media ----

void FriendCallSession::sendMediaKind(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind, bool active) {
  // The id sent is the one the tracks are added under, which lets the peer match the announcement
  // to the stream it receives.
  sendSignal({{"mediaKind", {{"streamId", stream->id()}, {"kind", kind}, {"active", active}}}});
}

void FriendCallSession::addCamera(const std::shared_ptr<media::MediaStream>& stream) {
  const std::shared_ptr<Peer> peer = peer_;
  if (!current(peer) || !stream) return;
  for (const auto& track : stream->tracksOf(media::MediaKind::Video)) {
    peer->cameraSenders.push_back(peer->connection->addTrack(track, {stream->id()}));
  }
  // closeNow goes through these entries to announce what is still being sent as inactive, so each
  // add needs its matching remove. No offer starts here; renegotiate() is what sends one for the
  // new tracks.
  peer->ownStreams[stream->id()] = "camera";
  sendMediaKind(stream, "camera", true);
}

void FriendCallSession::removeCamera(const std::shared_ptr<media::MediaStream>& stream) {
  const std::shared_ptr<Peer> peer = peer_;
  if (!current(peer) || !stream) return;
  // The peer hears of it before the tracks go.
  sendMediaKind(stream, "camera", false);
  peer->ownStreams.erase(stream->id());
  for (const auto& sender : peer->cameraSenders) peer->connection->removeTrack(sender);
  peer->cameraSenders.clear();
}

void FriendCallSession::addScreen(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind) {
  const std::shared_ptr<Peer> peer = peer_;
  if (!current(peer) || !stream) return;
  // Unlike the camera, a screen sends its audio tracks as well. Both screens share one sender
  // list, and removeScreen tells them apart by stream id.
  for (const auto& track : stream->tracks()) {
    peer->screenSenders.push_back(peer->connection->addTrack(track, {stream->id()}));
  }
  peer->ownStreams[stream->id()] = kind;
  sendMediaKind(stream, kind, true);
}

void FriendCallSession::removeScreen(const std::shared_ptr<media::MediaStream>& stream, const std::string& kind) {
  const std::shared_ptr<Peer> peer = peer_;
  if (!current(peer) || !stream) return;
  sendMediaKind(stream, kind, false);
  peer->ownStreams.erase(stream->id());
  // Only this screen's senders go; the other screen's stay.
  std::erase_if(peer->screenSenders, [&](const std::shared_ptr<media::RtpSender>& sender) {
    // The test also does the removal, so the connection and the list stay in step. With two
    // senders of screen A and one of screen B, removing A takes two tracks off the connection and
    // leaves B's sender listed.
    const auto ids = sender->streamIds();
    if (std::find(ids.begin(), ids.end(), stream->id()) == ids.end()) return false;
    peer->connection->removeTrack(sender);
    return true;
  });
}

// ---- Volumes ----

void FriendCallSession::applyVolume() {
  const std::shared_ptr<Peer> peer = peer_;
  if (!peer || !peer->audioRenderer->source()) return;
  const QuatrimaState& state = context_.state();
  // The voice volume is stored per user, while the screen mute below goes by the peer's client id.
  const std::string key = state.activeCallPeer() ? state.activeCallPeer()->userId : std::string();
  // Deafening only sets the gain to 0 and leaves the stored volume alone, so calling this again
  // after it ends brings the old gain back.
  peer->audioRenderer->setVolume(state.deafened() ? 0.0 : storedGain(state, key));
  for (const auto& track : peer->audioRenderer->source()->tracksOf(media::MediaKind::Audio)) {
    if (!track->enabled()) track->setEnabled(true);
  }
}

void FriendCallSession::applyScreenAudioVolume() {
  const std::shared_ptr<Peer> peer = peer_;
  if (!peer || !peer->screen) return;
  const bool silent = context_.state().deafened() || screenAudioMuted();
  if (peer->screenAudioRenderer) peer->screenAudioRenderer->setVolume(silent ? 0.0 : 1.0);
  // Screen sound has no volume of its own, just on or off, and the tracks are switched together
  // with the renderer. The voice tracks above stay enabled even while deafened.
  for (const auto& track : peer->screen->tracksOf(media::MediaKind::Audio)) track->setEnabled(!silent);
}

bool FriendCallSession::screenAudioMuted() const {
  return peerClientId_ && context_.state().mutedScreenAudioIds().contains(*peerClientId_);
}

void FriendCallSession::setScreenAudioMuted(bool muted) {
  if (!peerClientId_) return;
  const TextSet& ids = context_.state().mutedScreenAudioIds();
  QuatrimaStateChanges changes;
  changes.mutedScreenAudioIds = muted ? ids.with(*peerClientId_) : ids.without(*peerClientId_);
  // The state has to change before the volume is applied, because screenAudioMuted() reads it from
  // there. With no screen shown the choice is still kept, and attachScreen applies it to the next
  // one.
  context_.update(changes);
  applyScreenAudioVolume();
  context_.notify();
}

}  // namespace quatrima
