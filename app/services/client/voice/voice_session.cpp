// The voice session's life: joining a channel (the guards, the microphone, "joinChannel"), the
// server's acceptance, and the stop that tears everything down once.
#include <chrono>

#include "app/models/json_read.h"
#include "app/services/client/core/client_context.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/voice/mesh_video.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {
namespace {

// Uses the wall clock, not the scheduler's now(), because the joining time is kept as milliseconds
// since the epoch.
std::int64_t epochMs(const qtk::Scheduler& scheduler) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.wallNow().time_since_epoch()).count();
}

}  // namespace

// Needs a non-null exception pointer, since rethrowing a null one is undefined.
std::string VoiceMesh::errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
}

VoiceMesh::VoiceMesh(ClientContext& context, media::MediaEngine& engine, IceServerFreshness& ice,
                     VoiceMeshNeighbours neighbours)
    : context_(context), engine_(engine), ice_(ice), neighbours_(std::move(neighbours)) {}

// The flag falls first, so that continuations still waiting find the mesh gone before they touch a
// member. Nothing can be awaited here, so the closing futures are dropped.
VoiceMesh::~VoiceMesh() {
  *alive_ = false;
  for (const auto& [id, peer] : peers_) {
    auto closing = peer->connection->close();
    (void)closing;
    peer->audioRenderer->dispose();
  }
  if (microphone_) microphone_->stop();
}

// Only asks for the channel: the guards run, the microphone opens if none is held, and
// "joinChannel" is sent. The state names the channel once acceptVoiceChannel handles the server's
// answer. The id is taken by value because the coroutine outlives the caller's string.
qtk::Future<void> VoiceMesh::join(std::string channelId) {
  const ClientLifeToken life = context_.life();
  if (context_.state().joiningVoice()) co_return;
  if (context_.state().voiceChannelId() == channelId) co_return;
  // performStop releases the microphone at its very end, so a join that did not wait for it could
  // lose the microphone it had just taken over.
  if (stopFlight_.running()) {
    const qtk::Future<void> stopping = stopFlight_.run([] { return qtk::Future<void>::ready(); });
    try {
      co_await stopping;
    } catch (...) {
      // The stop's failure is its own caller's; the join goes on.
    }
    if (life->disposed) co_return;
  }

  // The permissions are judged after that wait, on the state as it is by then.
  const QuatrimaState& state = context_.state();
  if (!state.canJoinVoice()) {
    context_.setStatusMessage("Ses kanallarına katılma yetkiniz kapalı.");
    co_return;
  }
  if (neighbours_.restriction != nullptr && neighbours_.restriction->communicationMuted()) {
    context_.setStatusMessage("Susturma süreniz boyunca ses kanalına katılamazsınız.");
    co_return;
  }
  if (neighbours_.roomFrozen && neighbours_.roomFrozen()) {
    context_.setStatusMessage("Bu oda yönetici tarafından donduruldu.");
    co_return;
  }
  if (state.inFriendCall() && neighbours_.endFriendCall) {
    const qtk::Future<void> ending = neighbours_.endFriendCall();
    co_await ending;
    if (life->disposed) co_return;
  }

  // A microphone still held is reused, so moving from one channel to another does not open the
  // device again.
  if (!microphone_) {
    context_.update({.voiceStatus = VoiceStatus::preparingMicrophone});
    context_.notify();
    // performStop and closePeers both raise this number. If it is 4 here and a stop makes it 5
    // while the device opens, the check below discards the stream.
    const std::uint64_t generation = voiceGeneration_;
    std::shared_ptr<media::MediaStream> opened;
    std::exception_ptr failure;
    try {
      const qtk::Future<std::shared_ptr<media::MediaStream>> opening = createAudioStream(false);
      opened = co_await opening;
    } catch (...) {
      failure = std::current_exception();
    }
    // Comes before everything else after the wait, because the lines below use members of the
    // mesh. A context that is merely disposed still allows the stream to be stopped.
    if (life->destroyed) co_return;
    if (failure) {
      if (life->disposed) co_return;
      context_.update({.status = "Ses kanalına katılınamadı: " + errorText(failure), .voiceStatus = VoiceStatus::microphoneFailed});
      context_.notify();
      co_return;
    }
    if (life->disposed || generation != voiceGeneration_ || microphone_) {
      // A stop ran (or another join opened one) while this one opened: it is not wanted.
      opened->stop();
      co_return;
    }
    microphone_ = std::move(opened);
    holdMicrophone();
  }

  context_.update({.voiceStatus = VoiceStatus::joining});
  context_.notify();
  context_.send({{"type", "joinChannel"}, {"channelId", channelId}});
}

// A frame for the channel already joined keeps the peers and the joining time; another channel
// closes the old peers and clears the speakers.
void VoiceMesh::acceptVoiceChannel(const nlohmann::json& frame) {
  const std::string channelId = json_read::readText(frame, {"channelId"});
  const QuatrimaState& before = context_.state();
  const bool changed = before.voiceChannelId() != channelId;
  if (changed) {
    // The old channel's peers go at once; their closing finishes in the background.
    auto closing = closePeers();
    (void)closing;
  }
  // A repeated frame for the same channel keeps the old time, so the time spent in the channel
  // does not start again from zero.
  const std::int64_t joinedAt =
      !changed && before.voiceJoinedAtMs() ? *before.voiceJoinedAtMs() : epochMs(context_.scheduler());
  QuatrimaStateChanges changes;
  changes.voiceJoinedAtMs = joinedAt;
  changes.voiceChannelId = channelId;
  if (changed) changes.speakingClientIds = TextSet();
  changes.voiceStatus = VoiceStatus::connected;
  changes.qualityText = "Bağlantı ölçülüyor…";
  changes.qualityLevel = "idle";
  // The channel must be in the state before the timers start: without it the quality pass would
  // publish the voice connection as closed and the speaking update would return early.
  context_.update(changes);
  context_.notify();
  holdMicrophone();
  sendMicState();
  context_.send({{"type", "setDeafenedState"}, {"deafened", context_.state().deafened()}});
  syncPeers();
  startVoiceTimers();
}

qtk::Future<void> VoiceMesh::stopVoiceLocal(bool tellServer, bool) {
  // On this desktop nothing of the session is kept for a reconnect, so the mobile flag has no
  // effect.
  return stopFlight_.run([this, tellServer] { return performStop(tellServer); });
}

// The server is told and the state cleared before the first wait, so the screens show voice as off
// while video, peers and microphone are still being shut down in turn.
qtk::Future<void> VoiceMesh::performStop(bool tellServer) {
  const ClientLifeToken life = context_.life();
  const std::shared_ptr<bool> alive = alive_;
  // Raised before any wait, so a join that is opening the microphone or a quality pass in progress
  // finds itself outdated.
  ++voiceGeneration_;
  if (tellServer) {
    // Must come before the update below, which sets `deafened` to false and would hide that the
    // server still has to be told.
    if (context_.state().deafened()) context_.send({{"type", "setDeafenedState"}, {"deafened", false}});
    context_.send({{"type", "leaveChannel"}});
  }
  QuatrimaStateChanges changes;
  changes.clearVoice = true;
  changes.muted = false;
  changes.deafened = false;
  changes.voiceStatus = VoiceStatus::off;
  changes.qualityText = "Ses bağlantısı kapalı";
  changes.qualityLevel = "idle";
  changes.qualityRttMs = 0.0;
  changes.qualityPacketLoss = 0.0;
  changes.qualityRoute = "—";
  changes.connectedPeerCount = 0;
  changes.soundStagePlayerUserId = "";
  changes.soundStagePlayerName = "";
  context_.update(changes);
  context_.notify();
  held_.clear();
  // Stopped before the waits, so no quality or speaking tick runs during the teardown.
  stopVoiceTimers();
  if (video_) {
    // The camera and the screen share end first; their failures do not hold up the stop.
    try {
      const qtk::Future<void> stoppingVideo = video_->voiceStopping();
      co_await stoppingVideo;
    } catch (...) {
    }
    if (!*alive) co_return;
  }

  // Whatever closing the peers does, the microphone is released and push-to-talk let go.
  const qtk::Future<void> closing = closePeers();
  try {
    co_await closing;
  } catch (...) {
    if (*alive) context_.record("voice", "Ses bağlantıları kapatılırken hata oluştu.", "warning", {{"error", errorText(std::current_exception())}});
  }
  if (!*alive) co_return;
  if (microphone_) {
    microphone_->stop();
    microphone_.reset();
  }
  pushToTalkPressed_ = false;
  pushToTalkToggle_ = false;
  (void)life;
}

// The map is emptied and the generation raised before the first wait, so other code no longer
// finds these peers. The connections then close one after another. A full stop raises the
// generation twice, so it is to be compared for equality, not counted.
qtk::Future<void> VoiceMesh::closePeers() {
  const std::shared_ptr<bool> alive = alive_;
  std::vector<std::shared_ptr<Peer>> closing;
  for (auto& [id, peer] : peers_) closing.push_back(peer);
  peers_.clear();
  signalChains_.clear();
  ++voiceGeneration_;
  for (const std::shared_ptr<Peer>& peer : closing) {
    peer->recovering = false;
    const qtk::Future<void> closed = closePeer(peer);
    co_await closed;
    if (!*alive) co_return;
  }
}

// Taking the pointer by value keeps the record alive through the wait, though the callers have
// already removed it from the map. A connection that fails to close is recorded and not passed on,
// so closePeers continues with the next one.
qtk::Future<void> VoiceMesh::closePeer(std::shared_ptr<Peer> peer) {
  const std::shared_ptr<bool> alive = alive_;
  // The voice stops at once, and nothing of the record is touched after the wait, when the
  // mesh may be gone.
  if (video_) video_->peerClosing(*peer);
  peer->audioRenderer->setSource(nullptr);
  peer->audioRenderer->dispose();
  try {
    const qtk::Future<void> closed = peer->connection->close();
    co_await closed;
  } catch (...) {
    // The context is reached through the mesh, so a failure that arrives after the mesh is gone
    // goes unrecorded.
    if (*alive) {
      context_.record("voice", "Ses bağlantısı kapatılamadı.", "warning",
                      {{"peer", peer->clientId}, {"error", errorText(std::current_exception())}});
    }
  }
}

}  // namespace quatrima
