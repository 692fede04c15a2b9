// The peer mesh: which members get a connection, who offers, and how signals reach their
// connection (in order per peer, early candidates held until the remote description, signals
// of senders no roster named held until one does).
#include <algorithm>

#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/mesh_video.h"
#include "app/services/client/voice/signal_conversion.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {

// ---- Who is wanted ----

std::vector<std::string> VoiceMesh::wantedPeers() const {
  // The list is empty without a voice channel, an open microphone or an own id, and syncPass then
  // closes every connection there is.
  const QuatrimaState& state = context_.state();
  std::vector<std::string> ids;
  if (!state.voiceChannelId() || !microphone_ || !state.clientId()) return ids;
  const std::string& own = *state.clientId();
  // Ids are kept in order of first appearance, without the own id, blanks or repeats, so a member
  // named by both the roster and the hidden list gets one connection.
  const auto add = [&](const std::string& id) {
    if (!id.empty() && id != own && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const RoomUser& user : state.users()) {
    if (user.channelId == *state.voiceChannelId()) add(user.id);
  }
  if (neighbours_.hiddenVoicePeerIds) {
    for (const std::string& id : neighbours_.hiddenVoicePeerIds()) add(id);
  }
  return ids;
}

// Worked out anew from the state on each call, so the answer follows the roster as it stands now,
// not as the last pass saw it.
bool VoiceMesh::wanted(const std::string& clientId) const {
  const std::vector<std::string> ids = wantedPeers();
  return std::find(ids.begin(), ids.end(), clientId) != ids.end();
}

std::vector<std::string> VoiceMesh::connectedPeerIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, peer] : peers_) {
    if (peer->connected) ids.push_back(id);
  }
  return ids;
}

// The test to repeat after each suspension. It compares the object and not just the id: after
// rebuildPeer the same id maps to a new Peer, and work still holding the old one must stop.
bool VoiceMesh::current(const std::shared_ptr<Peer>& peer, std::uint64_t generation) const {
  if (!*alive_ || generation != voiceGeneration_) return false;
  const auto found = peers_.find(peer->clientId);
  return found != peers_.end() && found->second == peer;
}

// ---- Reconciliation ----

void VoiceMesh::syncPeers() {
  // Passes run one after another, so a missing peer is created and offered to once.
  auto passing = syncChain_.enqueue([this, alive = alive_]() -> qtk::Future<void> {
    // The task carries its own copy of the flag, because a queued pass can start after the mesh is
    // gone.
    if (!*alive) return qtk::Future<void>::ready();
    return syncPass();
  });
  (void)passing;
}

// Closes the connections nobody wants any more, then sets up the missing ones one at a time, so a
// slow peer delays those after it.
qtk::Future<void> VoiceMesh::syncPass() {
  const std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = voiceGeneration_;
  const std::vector<std::string> ids = wantedPeers();
  if (ids.empty() && peers_.empty()) co_return;

  // Collected first, because erasing from the map inside the loop over it would invalidate the
  // iterator.
  std::vector<std::shared_ptr<Peer>> leavers;
  for (const auto& [id, peer] : peers_) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) leavers.push_back(peer);
  }
  for (const std::shared_ptr<Peer>& peer : leavers) {
    // Out of the map before it closes, so callbacks raised by the closing fail current() and
    // change nothing.
    peers_.erase(peer->clientId);
    // If this member comes back, its first signal starts a new chain and does not wait behind
    // signals meant for the closed connection.
    signalChains_.erase(peer->clientId);
    auto closing = closePeer(peer);
    (void)closing;
  }

  const std::string own = context_.state().clientId().value_or("");
  for (const std::string& id : ids) {
    if (peers_.count(id) != 0) {
      // A connection may already exist because a signal created it; signals held before that are
      // handed on here.
      releaseHeld(id);
      continue;
    }
    try {
      const qtk::Future<std::shared_ptr<Peer>> making = makePeer(id);
      const std::shared_ptr<Peer> peer = co_await making;
      // A changed generation means the session this list was made for has ended, so the rest of
      // the list is abandoned.
      if (!*alive || generation != voiceGeneration_) co_return;
      // The lower id offers; the other side answers the offer, which may already be held here.
      if (own < id && current(peer, generation)) {
        // The ids compare as text, so "10" offers to "9". Both sides make the same comparison and
        // come to opposite results, so one offer is sent.
        const qtk::Future<void> offering = sendOffer(peer);
        co_await offering;
        if (!*alive || generation != voiceGeneration_) co_return;
      }
    } catch (...) {
      // One peer that cannot be set up leaves the others to go on; the next roster tries again.
      if (!*alive) co_return;
      context_.record("voice", "Ses bağlantısı kurulamadı.", "warning",
                      {{"peer", id}, {"error", errorText(std::current_exception())}});
    }
    // Runs after a failed setup too: a held signal goes through receiveSignal, which asks makePeer
    // for the connection once more. For the offering side it comes after the own offer, so a held
    // offer is handled as a crossing one.
    releaseHeld(id);
  }
  context_.notify();
  auto sampling = updateQuality();
  (void)sampling;
}

// Gives the existing peer, the one being created, or starts a creation, so callers need not know
// which case applies.
qtk::Future<std::shared_ptr<VoiceMesh::Peer>> VoiceMesh::makePeer(const std::string& clientId) {
  if (const auto found = peers_.find(clientId); found != peers_.end()) {
    return qtk::Future<std::shared_ptr<Peer>>::ready(found->second);
  }
  // A pass and an incoming signal can ask for the same peer while its creation waits. Sharing the
  // future keeps them on one connection; a second creation would overwrite the first in the map.
  if (const auto pending = pendingCreations_.find(clientId); pending != pendingCreations_.end()) return pending->second;
  qtk::Future<std::shared_ptr<Peer>> creating = createPeer(clientId, voiceGeneration_);
  // A creation that finished at once is not stored: on success the peer is already in the map, and
  // after a failure the next call starts afresh.
  if (creating.isReady()) return creating;
  pendingCreations_[clientId] = creating;
  creating.then([this, alive = alive_, clientId](const qtk::Future<std::shared_ptr<Peer>>&) {
    if (!*alive) return;
    const auto pending = pendingCreations_.find(clientId);
    // The entry may by now belong to a later creation for the same id; only a finished one is
    // removed.
    if (pending != pendingCreations_.end() && pending->second.isReady()) pendingCreations_.erase(pending);
  });
  return creating;
}

qtk::Future<std::shared_ptr<VoiceMesh::Peer>> VoiceMesh::createPeer(std::string clientId, std::uint64_t generation) {
  const std::shared_ptr<bool> alive = alive_;
  // The server list is copied into the configuration below, so it has to be refreshed before that.
  const qtk::Future<void> fresh = ice_.ensureFresh();
  co_await fresh;
  // The wait may have outlived the session or its microphone. Throwing gives awaiting callers an
  // error instead of an empty peer they would have to test for.
  if (!*alive || generation != voiceGeneration_ || !microphone_) {
    throw std::runtime_error("voice session ended while the connection was prepared");
  }
  media::PeerConfiguration configuration;
  for (const nlohmann::json& server : context_.state().iceServers()) configuration.iceServers.push_back(server);
  auto peer = std::make_shared<Peer>();
  peer->clientId = clientId;
  peer->createdAt = context_.scheduler().now();
  peer->connection = engine_.createPeerConnection(std::move(configuration));
  peer->audioRenderer = engine_.createAudioRenderer();
  const std::string& output = context_.state().outputDeviceId();
  if (!output.empty()) {
    // A device that cannot be opened leaves the default playing.
    auto routing = peer->audioRenderer->setOutputDevice(output);
    routing.then([](const qtk::Future<void>& done) { (void)done.error(); });
  }
  try {
    for (const auto& track : microphone_->tracksOf(media::MediaKind::Audio)) {
      // The tracks are sent under the microphone's stream id; the first of them is also remembered
      // as the one being sent.
      peer->micSenders.push_back(peer->connection->addTrack(track, {microphone_->id()}));
      if (!peer->sentMicTrack) peer->sentMicTrack = track;
    }
  } catch (...) {
    // The peer is not in the map yet, so no later pass would find it to close; its connection and
    // renderer are released here.
    auto closing = peer->connection->close();
    (void)closing;
    peer->audioRenderer->dispose();
    throw;
  }
  installCallbacks(peer);
  // From here on current() accepts the peer and its callbacks take effect. The microphone tracks
  // are already added, so the first offer includes them.
  peers_[clientId] = peer;
  // The own camera and screens, announced before the first offer leaves.
  if (video_) video_->addOwnVideo(peer);
  // The mic senders stay in every case, so the tournament routing never renegotiates.
  auto routing = syncTournamentAudioSendersFor(peer);
  (void)routing;
  co_return peer;
}

void VoiceMesh::installCallbacks(const std::shared_ptr<Peer>& peer) {
  // The peer owns the connection and the connection holds these callbacks; a strong pointer here
  // would be a cycle that keeps both alive.
  const std::weak_ptr<Peer> weak = peer;
  const std::uint64_t generation = voiceGeneration_;
  const std::shared_ptr<bool> alive = alive_;
  media::PeerConnectionCallbacks callbacks;
  callbacks.onIceCandidate = [this, weak, generation, alive](const std::optional<media::IceCandidate>& candidate) {
    const std::shared_ptr<Peer> self = weak.lock();
    // The end of gathering is not announced: the other side never waits for it.
    if (!*alive || !self || !candidate || !current(self, generation)) return;
    SignalPayload payload;
    payload.candidate = SignalCandidate{candidate->candidate, candidate->sdpMid, candidate->sdpMLineIndex.value_or(0)};
    sendSignal(self->clientId, payload);
  };
  callbacks.onConnectionStateChange = [this, weak, generation, alive](media::PeerConnectionState state) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (!*alive || !self || !current(self, generation)) return;
    onConnectionState(self, state);
  };
  callbacks.onTrack = [this, weak, generation, alive](const media::TrackEvent& event) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (!*alive || !self || !current(self, generation)) return;
    // An audio track also counts as video when its first stream carries a video track, so the
    // sound of a shared screen goes to the video side. A lone audio track is the voice, and
    // without a stream it is ignored.
    const bool video = event.track->kind() == media::MediaKind::Video ||
                       (!event.streams.empty() && event.streams.front()->has(media::MediaKind::Video));
    if (video) {
      if (video_) video_->remoteTrack(self, event);
      return;
    }
    // The peer's voice plays through its renderer.
    if (!event.streams.empty()) attachRemoteAudio(self, event.streams.front());
  };
  callbacks.onRemoveTrack = [this, weak, generation, alive](const media::TrackEvent& event) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (!*alive || !self || !current(self, generation) || !video_) return;
    video_->remoteTrackRemoved(self, event);
  };
  peer->connection->setCallbacks(std::move(callbacks));
}

void VoiceMesh::sendSignal(const std::string& target, const SignalPayload& payload) {
  context_.send({{"type", "signal"}, {"target", target}, {"data", payload.toJson()}});
}

qtk::Future<void> VoiceMesh::sendOffer(std::shared_ptr<Peer> peer) { return sendLocalDescription(std::move(peer), true); }

// Creates the description, sets it locally, then sends it, checking after each wait that the peer
// is still the current one. Local candidates can leave before the description does; the receiver
// keeps such early ones in pendingCandidates.
qtk::Future<void> VoiceMesh::sendLocalDescription(std::shared_ptr<Peer> peer, bool offer) {
  const std::uint64_t generation = voiceGeneration_;
  const qtk::Future<media::SessionDescription> creating =
      offer ? peer->connection->createOffer() : peer->connection->createAnswer();
  const media::SessionDescription description = co_await creating;
  if (!current(peer, generation)) co_return;
  const qtk::Future<void> setting = peer->connection->setLocalDescription(description);
  co_await setting;
  if (!current(peer, generation)) co_return;
  sendSignal(peer->clientId, descriptionPayload(description));
}

qtk::Future<void> VoiceMesh::renegotiateAll() {
  // A copy, because peers can join, leave or be rebuilt while an offer is awaited.
  std::vector<std::shared_ptr<Peer>> all;
  for (const auto& [id, peer] : peers_) all.push_back(peer);
  const std::shared_ptr<bool> alive = alive_;
  for (const std::shared_ptr<Peer>& peer : all) {
    try {
      const qtk::Future<void> offering = sendOffer(peer);
      co_await offering;
    } catch (...) {
      if (!*alive) co_return;
      context_.record("voice", "Ses bağlantısı yeniden anlaşamadı.", "warning",
                      {{"peer", peer->clientId}, {"error", errorText(std::current_exception())}});
    }
    if (!*alive) co_return;
  }
}

qtk::Future<std::shared_ptr<VoiceMesh::Peer>> VoiceMesh::rebuildPeer(const std::string& clientId) {
  if (const auto found = peers_.find(clientId); found != peers_.end()) {
    const std::shared_ptr<Peer> old = found->second;
    // Has to leave the map first, or makePeer would return the old peer. The signal chain stays,
    // unlike in syncPass, because the rebuild itself runs inside a step of that chain. Media kinds
    // and candidates are not carried over.
    peers_.erase(found);
    auto closing = closePeer(old);
    (void)closing;
  }
  return makePeer(clientId);
}

// ---- Signals ----

void VoiceMesh::queueVoiceSignal(const std::string& from, const SignalPayload& payload) {
  if (from.empty()) return;
  // Without an open microphone there is no session to connect.
  if (!microphone_) return;
  // An offer can arrive before the roster that names its sender; it is held until a pass finds the
  // sender wanted. A sender whose connection exists or is being created goes straight to the
  // chain, where receiveSignal waits for that same creation.
  if (peers_.count(from) == 0 && pendingCreations_.count(from) == 0 && !wanted(from)) {
    hold(from, payload);
    return;
  }
  chainSignal(from, payload);
}

void VoiceMesh::chainSignal(const std::string& from, SignalPayload payload) {
  const auto found = signalChains_.find(from);
  // The newest step of this sender is the one to wait for. Other senders have chains of their own
  // and are not held up.
  const qtk::Future<void> predecessor = found != signalChains_.end() ? found->second : qtk::Future<void>::ready();
  const std::shared_ptr<bool> alive = alive_;
  // A coroutine lambda without captures: the lambda object is gone after this statement, while its
  // parameters live on in the coroutine. Each step catches its own errors, so one failed signal
  // does not stop the next.
  auto step = [](VoiceMesh& mesh, qtk::Future<void> before, std::string sender, SignalPayload signal,
                 std::shared_ptr<bool> living) -> qtk::Future<void> {
    try {
      co_await before;
    } catch (...) {
      // The earlier signal's failure was recorded by its own step.
    }
    if (!*living) co_return;
    try {
      const qtk::Future<void> applying = mesh.receiveSignal(sender, std::move(signal));
      co_await applying;
    } catch (...) {
      if (!*living) co_return;
      mesh.context_.record("voice", "Ses sinyali uygulanamadı.", "debug",
                           {{"peer", sender}, {"error", errorText(std::current_exception())}});
    }
  }(*this, predecessor, from, std::move(payload), alive);
  signalChains_[from] = step;
  step.then([this, alive, from](const qtk::Future<void>&) {
    if (!*alive) return;
    const auto entry = signalChains_.find(from);
    // A newer signal may have replaced the entry, and its unfinished step must stay as the
    // predecessor of the next one.
    if (entry != signalChains_.end() && entry->second.isReady()) signalChains_.erase(entry);
  });
}

qtk::Future<void> VoiceMesh::receiveSignal(std::string from, SignalPayload payload) {
  // The microphone was open when the signal was queued but may have closed while it waited its
  // turn.
  if (!microphone_) co_return;
  const std::uint64_t generation = voiceGeneration_;
  // A signal can create the connection before any pass does; the next pass then finds it in the
  // map and sends no offer.
  const qtk::Future<std::shared_ptr<Peer>> making = makePeer(from);
  std::shared_ptr<Peer> peer = co_await making;
  if (!current(peer, generation)) co_return;

  // One payload is handled as one thing: a media kind first, then a description, then a candidate.
  // Whatever else it carries is not looked at.
  if (payload.mediaKind) {
    const SignalMediaKind& kind = *payload.mediaKind;
    if (kind.streamId.empty() || (kind.kind != "camera" && kind.kind != "screen" && kind.kind != "screen2")) co_return;
    peer->mediaKinds[kind.streamId] = kind.kind;
    if (video_) video_->mediaKind(peer, kind);
    co_return;
  }
  if (payload.description) {
    const qtk::Future<void> applying = applyDescription(peer, toEngine(*payload.description), generation);
    co_await applying;
    co_return;
  }
  if (payload.candidate) {
    const media::IceCandidate candidate = toEngine(*payload.candidate);
    // Remembered for a rebuild, up to the limit. A candidate beyond it is still applied below,
    // only not repeated on a new connection.
    if (peer->receivedCandidates.size() < kRememberedCandidates) peer->receivedCandidates.push_back(candidate);
    // The engine cannot take a candidate before the remote description; applyDescription adds the
    // waiting ones once that is set.
    if (!peer->connection->remoteDescription()) {
      peer->pendingCandidates.push_back(candidate);
      co_return;
    }
    const qtk::Future<void> adding = peer->connection->addIceCandidate(candidate);
    co_await adding;
  }
}

qtk::Future<void> VoiceMesh::applyDescription(std::shared_ptr<Peer> peer, media::SessionDescription description,
                                              std::uint64_t generation) {
  const std::string own = context_.state().clientId().value_or("");
  if (fromRebuiltPeer(peer->connection->remoteDescription(), description)) {
    // The other side's connection is new: this one cannot follow it in place.
    const bool wasDown = !peer->connected;
    const qtk::Future<std::shared_ptr<Peer>> rebuilding = rebuildPeer(peer->clientId);
    peer = co_await rebuilding;
    if (!current(peer, generation)) co_return;
    // The old peer's state was read before the rebuild because peer now points to the new object,
    // which starts unconnected.
    peer->rebuilt = wasDown;
  }
  if (description.type == "offer" && peer->connection->signalingState() == media::SignalingState::HaveLocalOffer) {
    // Crossing offers: the lower id's offer stands and the other side's is ignored. The higher
    // side takes its own offer back; where the engine cannot, it rebuilds the connection and
    // answers on the new one.
    if (own < peer->clientId) co_return;
    bool rolledBack = true;
    try {
      const qtk::Future<void> rollingBack = peer->connection->setLocalDescription({"rollback", ""});
      co_await rollingBack;
    } catch (...) {
      rolledBack = false;
    }
    if (!current(peer, generation)) co_return;
    if (!rolledBack) {
      // Copied before the rebuild, as the new peer starts with empty lists and the other side will
      // not send these candidates again.
      std::vector<media::IceCandidate> known = peer->receivedCandidates;
      const qtk::Future<std::shared_ptr<Peer>> rebuilding = rebuildPeer(peer->clientId);
      peer = co_await rebuilding;
      if (!current(peer, generation)) co_return;
      // The kept offer's candidates came before it, to the old connection.
      known.insert(known.end(), peer->pendingCandidates.begin(), peer->pendingCandidates.end());
      peer->pendingCandidates = known;
      // Both lists get the merged candidates: one to apply after the remote description, one for a
      // possible further rebuild.
      peer->receivedCandidates = std::move(known);
    }
  }
  const qtk::Future<void> setting = peer->connection->setRemoteDescription(description);
  co_await setting;
  if (!current(peer, generation)) co_return;
  // Taken out of the peer before the first wait, so no candidate is applied twice.
  const std::vector<media::IceCandidate> early = std::move(peer->pendingCandidates);
  peer->pendingCandidates.clear();
  for (const media::IceCandidate& candidate : early) {
    const qtk::Future<void> adding = peer->connection->addIceCandidate(candidate);
    co_await adding;
    if (!current(peer, generation)) co_return;
  }
  // An answer completes the exchange; only an offer needs a description sent back.
  if (description.type != "offer") co_return;
  const qtk::Future<void> answering = sendLocalDescription(peer, false);
  co_await answering;
}

// ---- Held signals ----

void VoiceMesh::hold(const std::string& from, SignalPayload payload) {
  auto found = held_.find(from);
  if (found == held_.end()) {
    // The limit counts senders, not signals: when it is reached a new sender is turned away, while
    // those already held can still add signals.
    if (held_.size() >= kHeldSenders) {
      context_.record("voice", "Tanınmayan istemcinin ses sinyali bırakıldı.", "warning",
                      {{"peer", from}, {"reason", "too many unknown senders"}});
      return;
    }
    found = held_.emplace(from, HeldSignals{}).first;
    // Started by the sender's first signal and not extended by later ones, so a steady stream
    // cannot keep the entry alive.
    found->second.expiry = qtk::Timer::oneShot(kHeldSignalLifetime, [this, alive = alive_, from] {
      if (*alive) dropHeld(from, "no roster named the sender in time");
    });
  }
  HeldSignals& signals = found->second;
  if (signals.payloads.size() >= kHeldSignalsPerSender) {
    // Recorded once per entry, so a flood of signals does not fill the log; the signals held
    // earlier are kept.
    if (!signals.overflowRecorded) {
      context_.record("voice", "Tanınmayan istemcinin ses sinyali bırakıldı.", "warning",
                      {{"peer", from}, {"reason", "too many signals"}});
      signals.overflowRecorded = true;
    }
    return;
  }
  signals.payloads.push_back(std::move(payload));
}

void VoiceMesh::releaseHeld(const std::string& clientId) {
  const auto found = held_.find(clientId);
  if (found == held_.end()) return;
  // Moved out and the entry erased before chaining, so the signals are handed on once, in the
  // order they arrived.
  std::deque<SignalPayload> payloads = std::move(found->second.payloads);
  held_.erase(found);
  for (SignalPayload& payload : payloads) chainSignal(clientId, std::move(payload));
}

void VoiceMesh::dropHeld(const std::string& clientId, const char* why) {
  const auto found = held_.find(clientId);
  if (found == held_.end()) return;
  context_.record("voice", "Tanınmayan istemcinin ses sinyali bırakıldı.", "warning",
                  {{"peer", clientId}, {"reason", why}, {"signals", found->second.payloads.size()}});
  held_.erase(found);
}

std::map<std::string, std::size_t> VoiceMesh::heldSignalCounts() const {
  std::map<std::string, std::size_t> counts;
  for (const auto& [id, signals] : held_) counts[id] = signals.payloads.size();
  return counts;
}

}  // namespace quatrima
