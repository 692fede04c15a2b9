// The video side's common steps and the routing of received video: each video stream goes to
// the renderer its "mediaKind" names ("screen" when nothing was announced), and a late
// announcement moves a stream that was taken for the primary screen.
#include "app/services/client/voice/voice_video.h"

#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/video_presets.h"

namespace quatrima {

VoiceVideo::VoiceVideo(ClientContext& context) : context_(context) {}

// Coroutines here keep their own copy of the flag, so they can still read it once the object is
// gone and then stop before touching a member.
VoiceVideo::~VoiceVideo() { *alive_ = false; }

// Both pointers are borrowed and either may be null, which is why the methods below test them
// before use. A later call simply replaces all three values.
void VoiceVideo::attach(media::MediaEngine* engine, VoiceMesh* mesh, VoiceVideoNeighbours neighbours) {
  engine_ = engine;
  mesh_ = mesh;
  neighbours_ = std::move(neighbours);
}

void VoiceVideo::dispose() {
  // What still runs drops its results; the captures end with their streams.
  *alive_ = false;
  // Work begun earlier holds the old flag and stays cancelled, while the fresh one lets work begun
  // after this call run normally. Setting the old flag to true again instead would revive the
  // cancelled work.
  alive_ = std::make_shared<bool>(true);
  for (auto* renderer : {&cameraRenderer_, &screenRenderer_, &secondScreenRenderer_}) {
    if (*renderer) (*renderer)->dispose();
    renderer->reset();
  }
  for (auto* stream : {&cameraStream_, &screenStream_, &secondScreenStream_}) {
    if (*stream) (*stream)->stop();
    stream->reset();
  }
}

bool VoiceVideo::inVoiceOrCall() const {
  const QuatrimaState& state = context_.state();
  return state.voiceChannelId().has_value() || state.inFriendCall();
}

// The copied shared pointers keep each peer alive and let a caller walk the list even if the mesh
// adds or drops peers meanwhile. Without a mesh the list is empty.
std::vector<std::shared_ptr<VoiceMesh::Peer>> VoiceVideo::peerSnapshot() const {
  std::vector<std::shared_ptr<VoiceMesh::Peer>> peers;
  if (mesh_ == nullptr) return peers;
  for (const auto& [id, peer] : mesh_->peers()) peers.push_back(peer);
  return peers;
}

std::shared_ptr<VoiceMesh::Peer> VoiceVideo::peerOf(const std::string& clientId) const {
  if (mesh_ == nullptr) return nullptr;
  const auto found = mesh_->peers().find(clientId);
  return found != mesh_->peers().end() ? found->second : nullptr;
}

void VoiceVideo::status(std::string text) {
  context_.setStatusMessage(std::move(text));
  context_.notify();
}

qtk::Future<void> VoiceVideo::renegotiateAll() {
  const std::shared_ptr<bool> alive = alive_;
  if (mesh_ != nullptr) {
    const qtk::Future<void> voice = mesh_->renegotiateAll();
    co_await voice;
  }
  // The object may have been destroyed during the wait above, so the flag has to be tested before
  // `neighbours_` is read; swapping the two conditions would touch a dead member.
  if (*alive && neighbours_.renegotiateFriendCall) {
    const qtk::Future<void> call = neighbours_.renegotiateFriendCall();
    co_await call;
  }
}

// Rethrowing is how the content of an exception_ptr is reached, so `error` must not be null.
// Something thrown that is not a std::exception gets a fixed text.
std::string VoiceVideo::messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
}

// The member pointer picks which renderer of a peer to collect, so one loop serves the three
// public getters. Peers whose renderer is null are left out, and the map shares ownership of the
// rest.
std::map<std::string, std::shared_ptr<media::VideoRenderer>> VoiceVideo::renderersOf(
    std::shared_ptr<media::VideoRenderer> VoiceMesh::Peer::*field) const {
  std::map<std::string, std::shared_ptr<media::VideoRenderer>> found;
  for (const auto& peer : peerSnapshot()) {
    if ((*peer).*field) found[peer->clientId] = (*peer).*field;
  }
  return found;
}

std::map<std::string, std::shared_ptr<media::VideoRenderer>> VoiceVideo::remoteScreenRenderers() const {
  return renderersOf(&VoiceMesh::Peer::screenRenderer);
}

std::map<std::string, std::shared_ptr<media::VideoRenderer>> VoiceVideo::remoteSecondaryScreenRenderers() const {
  return renderersOf(&VoiceMesh::Peer::secondaryScreenRenderer);
}

std::map<std::string, std::shared_ptr<media::VideoRenderer>> VoiceVideo::remoteCameraRenderers() const {
  return renderersOf(&VoiceMesh::Peer::cameraRenderer);
}

// ---- Hooks of the mesh ----

void VoiceVideo::addOwnVideo(const std::shared_ptr<VoiceMesh::Peer>& peer) {
  if (screenStream_ && shouldSendScreenTo(peer->clientId)) {
    // This hook is a plain function and cannot wait, so the future is dropped and the camera is
    // added without knowing how the screens fared.
    auto adding = addScreensTo(peer, context_.state().screenShareQuality());
    (void)adding;
  }
  if (!cameraStream_ || mesh_ == nullptr) return;
  // A failure with this one peer is logged and goes no further, so it does not reach the mesh code
  // that called the hook. The announcement is then skipped.
  try {
    for (const auto& track : cameraStream_->tracksOf(media::MediaKind::Video)) {
      peer->cameraSenders.push_back(peer->connection->addTrack(track, {cameraStream_->id()}));
    }
    mesh_->sendMediaKind(peer->clientId, cameraStream_->id(), "camera", true);
  } catch (const std::exception& error) {
    context_.record("camera", "Kamera yeni bağlantıya eklenemedi.", "warning", {{"peer", peer->clientId}, {"error", error.what()}});
  }
}

void VoiceVideo::addOwnVideoToFriendCall() {
  // A camera or share started while the call's connection was being built found no connection.
  if (!neighbours_.addToFriendCall) return;
  if (cameraStream_) neighbours_.addToFriendCall(cameraStream_, "camera");
  if (screenStream_) neighbours_.addToFriendCall(screenStream_, "screen");
  if (secondScreenStream_) neighbours_.addToFriendCall(secondScreenStream_, "screen2");
}

void VoiceVideo::remoteTrack(const std::shared_ptr<VoiceMesh::Peer>& peer, const media::TrackEvent& event) {
  // A track can still arrive after the user has left the channel; it must not create a renderer
  // then.
  if (!context_.state().voiceChannelId()) return;
  if (event.streams.empty()) {
    context_.record("voice", "Akışı olmayan görüntü izi yok sayıldı.", "debug", {{"peer", peer->clientId}});
    return;
  }
  attachRemoteVideo(peer, event.streams.front());
}

void VoiceVideo::remoteTrackRemoved(const std::shared_ptr<VoiceMesh::Peer>& peer, const media::TrackEvent& event) {
  if (event.streams.empty()) return;
  const auto& stream = event.streams.front();
  // An audio-only stream that loses its track leaves the renderers alone.
  if (event.track->kind() == media::MediaKind::Video || stream->has(media::MediaKind::Video)) {
    detachRemoteVideo(peer, stream->id());
  }
}

void VoiceVideo::mediaKind(const std::shared_ptr<VoiceMesh::Peer>& peer, const SignalMediaKind& kind) {
  if (!kind.active) {
    detachRemoteVideo(peer, kind.streamId);
    return;
  }
  // A video that came before its announcement was taken for the primary screen.
  if ((kind.kind == "screen2" || kind.kind == "camera") && peer->screenRenderer && peer->screenRenderer->source() &&
      peer->screenRenderer->source()->id() == kind.streamId) {
    // This copy keeps the stream alive through the move, because detachRemote clears the
    // renderer's source and drops the renderer itself.
    const std::shared_ptr<media::MediaStream> stream = peer->screenRenderer->source();
    detachRemote(peer, Slot::Screen);
    attachRemote(peer, stream, kind.kind == "camera" ? Slot::Camera : Slot::SecondScreen);
  }
}

// Unlike detachRemote, this releases the renderers without touching the status line, the muted set
// or the watched set.
void VoiceVideo::peerClosing(VoiceMesh::Peer& peer) {
  for (auto* renderer : {&peer.screenRenderer, &peer.secondaryScreenRenderer, &peer.cameraRenderer}) {
    if (!*renderer) continue;
    (*renderer)->setSource(nullptr);
    (*renderer)->dispose();
    renderer->reset();
  }
}

// Each stop has its own try block, so a camera that fails to stop does not keep the screen share
// running. The flag is tested between the two because stopScreenShare needs a living object;
// nothing after the second wait uses a member.
qtk::Future<void> VoiceVideo::voiceStopping() {
  const std::shared_ptr<bool> alive = alive_;
  viewTokens_.clear();
  watched_.clear();
  try {
    const qtk::Future<void> camera = stopCamera();
    co_await camera;
  } catch (...) {
  }
  if (!*alive) co_return;
  try {
    const qtk::Future<void> screen = stopScreenShare();
    co_await screen;
  } catch (...) {
  }
}

// ---- Remote video ----

std::shared_ptr<media::VideoRenderer>& VoiceVideo::rendererIn(VoiceMesh::Peer& peer, Slot slot) {
  switch (slot) {
    case Slot::Screen: return peer.screenRenderer;
    case Slot::SecondScreen: return peer.secondaryScreenRenderer;
    case Slot::Camera: break;
  }
  return peer.cameraRenderer;
}

void VoiceVideo::attachRemoteVideo(const std::shared_ptr<VoiceMesh::Peer>& peer,
                                   const std::shared_ptr<media::MediaStream>& stream) {
  if (!stream->has(media::MediaKind::Video)) return;
  const auto announced = peer->mediaKinds.find(stream->id());
  const std::string kind = announced != peer->mediaKinds.end() ? announced->second : "screen";
  attachRemote(peer, stream, kind == "camera" ? Slot::Camera : kind == "screen2" ? Slot::SecondScreen : Slot::Screen);
}

void VoiceVideo::attachRemote(const std::shared_ptr<VoiceMesh::Peer>& peer, const std::shared_ptr<media::MediaStream>& stream,
                              Slot slot) {
  // The mesh may have replaced this peer or the user may have left the channel, so the conditions
  // are tested here for both callers, before anything is created.
  if (engine_ == nullptr || mesh_ == nullptr || !mesh_->isCurrent(peer) || !context_.state().voiceChannelId() ||
      !stream->has(media::MediaKind::Video)) {
    return;
  }
  std::shared_ptr<media::VideoRenderer>& renderer = rendererIn(*peer, slot);
  // A slot that already has a renderer keeps it and only switches its source, so a second stream
  // of the same kind takes the place of the first. If creation throws, the slot stays null.
  if (!renderer) {
    try {
      renderer = engine_->createVideoRenderer();
    } catch (const std::exception& error) {
      context_.record("voice", "Görüntü gösterilemedi.", "warning", {{"peer", peer->clientId}, {"error", error.what()}});
      return;
    }
  }
  renderer->setSource(stream);
  // The mute entry is written before applyScreenAudioVolume, which reads it from the state, and
  // the source is set before both, since its audio tracks are switched there. For a broadcaster
  // already being watched the entry is left as it is. A second screen changes no audio and no
  // status text.
  if (slot == Slot::Screen) {
    // A shared screen's audio stays silent until the user watches it.
    if (watched_.count(peer->clientId) == 0) {
      QuatrimaStateChanges changes;
      changes.mutedScreenAudioIds = context_.state().mutedScreenAudioIds().with(peer->clientId);
      context_.update(changes);
    }
    applyScreenAudioVolume(peer->clientId);
    context_.setStatusMessage("Ekran yayını alındı.");
  } else if (slot == Slot::Camera) {
    context_.setStatusMessage("Kamera görüntüsü alındı.");
  }
  context_.notify();
}

// The announcement is forgotten here, so the same stream id arriving again unannounced would count
// as "screen". For a stream that was never announced `kind` stays empty, and the slot is found by
// comparing the id with what each renderer shows.
void VoiceVideo::detachRemoteVideo(const std::shared_ptr<VoiceMesh::Peer>& peer, const std::string& streamId) {
  std::string kind;
  if (const auto found = peer->mediaKinds.find(streamId); found != peer->mediaKinds.end()) {
    kind = found->second;
    peer->mediaKinds.erase(found);
  }
  const auto shows = [&streamId](const std::shared_ptr<media::VideoRenderer>& renderer) {
    return renderer && renderer->source() && renderer->source()->id() == streamId;
  };
  if (kind == "camera" || shows(peer->cameraRenderer)) {
    detachRemote(peer, Slot::Camera);
  } else if (kind == "screen2" || shows(peer->secondaryScreenRenderer)) {
    detachRemote(peer, Slot::SecondScreen);
  } else if (kind == "screen" || shows(peer->screenRenderer)) {
    detachRemote(peer, Slot::Screen);
  }
}

void VoiceVideo::detachRemote(const std::shared_ptr<VoiceMesh::Peer>& peer, Slot slot) {
  std::shared_ptr<media::VideoRenderer>& renderer = rendererIn(*peer, slot);
  if (!renderer) return;
  renderer->setSource(nullptr);
  renderer->dispose();
  renderer.reset();
  // Forgetting the viewer mark makes the next screen from this peer start silent again. The muted
  // entry goes too, which also cleans up after a camera that was first taken for a screen:
  // attaching it had added the peer's id.
  if (slot == Slot::Screen) {
    watched_.erase(peer->clientId);
    QuatrimaStateChanges changes;
    changes.mutedScreenAudioIds = context_.state().mutedScreenAudioIds().without(peer->clientId);
    context_.update(changes);
    context_.setStatusMessage("Ekran paylaşımı kapandı.");
  } else if (slot == Slot::Camera) {
    context_.setStatusMessage("Kamera kapatıldı.");
  }
  context_.notify();
}

// Deafening and the per-broadcaster mute are combined on each call, so a muted screen stays silent
// when the user is no longer deafened. Both the renderer's volume and the stream's audio tracks
// are switched, and a peer without a primary screen is skipped.
void VoiceVideo::applyScreenAudioVolume(const std::string& clientId) {
  const std::shared_ptr<VoiceMesh::Peer> peer = peerOf(clientId);
  if (!peer || !peer->screenRenderer) return;
  const QuatrimaState& state = context_.state();
  const bool off = state.deafened() || state.mutedScreenAudioIds().contains(clientId);
  peer->screenRenderer->setVolume(off ? 0 : 1);
  if (const auto stream = peer->screenRenderer->source()) {
    for (const auto& track : stream->tracksOf(media::MediaKind::Audio)) track->setEnabled(!off);
  }
}

}  // namespace quatrima
