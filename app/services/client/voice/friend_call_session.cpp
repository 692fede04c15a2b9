// The friend call's session: building it when a call is accepted, the signals of its one
// connection, and its end.
#include "app/services/client/voice/friend_call_session.h"

#include <algorithm>

#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/ice_freshness.h"
#include "app/services/client/voice/mesh_video.h"
#include "app/services/client/voice/signal_conversion.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {

FriendCallSession::FriendCallSession(ClientContext& context, media::MediaEngine& engine, IceServerFreshness& ice,
                                     VoiceMesh& voice)
    : context_(context), engine_(engine), ice_(ice), voice_(voice) {}

FriendCallSession::~FriendCallSession() {
  *alive_ = false;
  if (!peer_) return;
  auto closing = peer_->connection->close();
  (void)closing;
  releaseRenderers(*peer_);
}

bool FriendCallSession::endedBefore(const std::string& callId) const {
  return std::find(endedCalls_.begin(), endedCalls_.end(), callId) != endedCalls_.end();
}

void FriendCallSession::rememberEnded(const std::string& callId) {
  if (callId.empty() || endedBefore(callId)) return;
  endedCalls_.push_back(callId);
  if (endedCalls_.size() > kRememberedEndedCalls) endedCalls_.pop_front();
}

void FriendCallSession::sendSignal(const nlohmann::json& data) {
  if (!callId_ || !peerClientId_) return;
  context_.send({{"type", "friendSignal"}, {"callId", *callId_}, {"target", *peerClientId_}, {"data", data}});
}

void FriendCallSession::sendMicState(bool muted) { sendSignal({{"micState", {{"muted", muted}}}}); }

void FriendCallSession::sendSpeaking(bool speaking) { sendSignal({{"speaking", speaking}}); }

// ---- Start ----

qtk::Future<void> FriendCallSession::start(std::string callId, bool initiator, RoomUser peer) {
  if (callId.empty() || peer.id.empty()) co_return;
  // A repeated acceptance of the call being built or running changes nothing.
  if (callId_ == callId) co_return;
  const std::shared_ptr<bool> alive = alive_;
  // While an earlier session closes, this call's first signals are kept for it already.
  awaited_ = std::make_pair(callId, peer.id);
  if (callId_) {
    // Another call's session: it ends on the server too, so its peer is not left in a dead call.
    const qtk::Future<void> ending = close(true, "Özel görüşme sona erdi.");
    co_await ending;
    if (!*alive) co_return;
  } else if (closing_) {
    // The last call's end is still releasing its media.
    const qtk::Future<void> ending = close(false, "Özel görüşme sona erdi.");
    co_await ending;
    if (!*alive) co_return;
  }
  // Another acceptance may have started a session meanwhile; the later one wins.
  if (callId_ || !awaited_ || awaited_->first != callId) co_return;
  awaited_.reset();
  const qtk::Future<void> building = buildSession(std::move(callId), initiator, std::move(peer));
  co_await building;
}

qtk::Future<void> FriendCallSession::buildSession(std::string callId, bool initiator, RoomUser peer) {
  const std::shared_ptr<bool> alive = alive_;
  const ClientLifeToken life = context_.life();
  closing_ = false;
  callId_ = callId;
  peerClientId_ = peer.id;
  const std::uint64_t generation = ++generation_;
  const auto stillOurs = [&] { return *alive && !life->disposed && generation == generation_; };

  QuatrimaStateChanges changes;
  changes.activeCallId = callId;
  changes.activeCallPeer = peer;
  changes.callConnected = false;
  changes.callStatus = "Özel görüşme bağlanıyor…";
  changes.clearIncomingCall = true;
  changes.clearOutgoingCall = true;
  context_.update(changes);
  context_.notify();

  if (context_.state().voiceChannelId()) {
    // One of a voice channel and a call at a time: the channel is left first.
    const qtk::Future<void> leaving = voice_.stopVoiceLocal(true, false);
    co_await leaving;
    if (!stillOurs()) co_return;
  }

  if (voice_.neighbours_.stopMicTest) {
    // The microphone test holds the device and plays it back: the call takes the microphone.
    const qtk::Future<void> stoppingTest = voice_.neighbours_.stopMicTest();
    try {
      co_await stoppingTest;
    } catch (...) {
      // A test that fails to stop is no reason to refuse the call.
    }
    if (!stillOurs()) co_return;
  }

  std::exception_ptr failure;
  try {
    const qtk::Future<std::shared_ptr<media::MediaStream>> opening = voice_.ensureMicrophone();
    const std::shared_ptr<media::MediaStream> microphone = co_await opening;
    if (!stillOurs()) {
      // The call ended while the microphone opened; its close found nothing to release yet.
      if (*alive && !callId_ && !context_.state().voiceChannelId()) voice_.releaseMicrophone();
      co_return;
    }
    const bool localMuted = !voice_.effectiveLocalMicOpen();
    voice_.setLocalMuted(localMuted);
    voice_.startCallSpeakingMeter();

    const qtk::Future<void> fresh = ice_.ensureFresh();
    co_await fresh;
    if (!stillOurs()) co_return;

    media::PeerConfiguration configuration;
    for (const nlohmann::json& server : context_.state().iceServers()) configuration.iceServers.push_back(server);
    auto record = std::make_shared<Peer>();
    record->callId = callId;
    record->clientId = peer.id;
    record->initiator = initiator;
    record->connection = engine_.createPeerConnection(std::move(configuration));
    record->audioRenderer = engine_.createAudioRenderer();
    peer_ = record;
    if (const std::string& output = context_.state().outputDeviceId(); !output.empty()) {
      // A device that cannot be opened leaves the default playing.
      auto routing = record->audioRenderer->setOutputDevice(output);
      routing.then([](const qtk::Future<void>& done) { (void)done.error(); });
    }
    for (const auto& track : microphone->tracksOf(media::MediaKind::Audio)) {
      record->micSenders.push_back(record->connection->addTrack(track, {microphone->id()}));
    }
    sendMicState(localMuted);
    installCallbacks(record);
    if (voice_.video_ != nullptr) {
      voice_.video_->addOwnVideoToFriendCall();
      // The answering side sends them with its first offer of its own, once it has answered.
      if (!initiator && !record->ownStreams.empty()) record->renegotiationWanted = true;
    }

    // Signals that came before the connection existed, in arrival order, then the first offer.
    std::vector<BufferedSignal> early = std::move(pending_);
    pending_.clear();
    for (BufferedSignal& signal : early) chain(std::move(signal));
    if (initiator) {
      auto offering = signals_->enqueue([this, alive, record]() -> qtk::Future<void> {
        if (!*alive || !current(record)) return qtk::Future<void>::ready();
        return sendLocalDescription(record, true);
      });
      co_await offering;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !stillOurs()) co_return;
  const std::string message = "Özel görüşme başlatılamadı: " + VoiceMesh::errorText(failure);
  context_.record("friend-call", message, "error", {{"callId", callId}, {"peerClientId", peer.id}});
  // The server ends the call for the peer too.
  const qtk::Future<void> ending = close(true, message);
  co_await ending;
}

void FriendCallSession::installCallbacks(const std::shared_ptr<Peer>& peer) {
  const std::weak_ptr<Peer> weak = peer;
  const std::shared_ptr<bool> alive = alive_;
  media::PeerConnectionCallbacks callbacks;
  callbacks.onIceCandidate = [this, weak, alive](const std::optional<media::IceCandidate>& candidate) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (!*alive || !candidate || candidate->candidate.empty() || !current(self)) return;
    const nlohmann::json mid = candidate->sdpMid ? nlohmann::json(*candidate->sdpMid) : nlohmann::json();
    sendSignal({{"candidate",
                 {{"candidate", candidate->candidate}, {"sdpMid", mid}, {"sdpMLineIndex", candidate->sdpMLineIndex.value_or(0)}}}});
  };
  callbacks.onConnectionStateChange = [this, weak, alive](media::PeerConnectionState state) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (*alive && current(self)) connectionStateChanged(self, state);
  };
  callbacks.onTrack = [this, weak, alive](const media::TrackEvent& event) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (*alive && current(self)) remoteTrack(self, event);
  };
  callbacks.onRemoveTrack = [this, weak, alive](const media::TrackEvent& event) {
    const std::shared_ptr<Peer> self = weak.lock();
    if (*alive && current(self)) remoteTrackRemoved(self, event);
  };
  peer->connection->setCallbacks(std::move(callbacks));
}

void FriendCallSession::connectionStateChanged(const std::shared_ptr<Peer>&, media::PeerConnectionState state) {
  QuatrimaStateChanges changes;
  if (state == media::PeerConnectionState::Connected) {
    changes.callConnected = true;
    changes.callStatus = "Özel görüşme bağlı";
  } else if (state == media::PeerConnectionState::Failed || state == media::PeerConnectionState::Disconnected) {
    // No restart and no rebuild: the engine may still find its way back.
    changes.callConnected = false;
    changes.callStatus = "Özel görüşme bağlantısı yenileniyor…";
  } else {
    return;
  }
  context_.update(changes);
  context_.notify();
}

// ---- Signals ----

void FriendCallSession::receive(const std::string& callId, const std::string& from, const FriendCallSignal& signal) {
  if (signal.empty()) return;
  const bool awaited = awaited_ && callId == awaited_->first && from == awaited_->second;
  // Only this call's peer speaks on this call.
  if (!awaited && (!callId_ || callId != *callId_ || !peerClientId_ || from != *peerClientId_)) return;
  if (!peer_ || awaited) {
    pending_.push_back({callId, from, signal});
    return;
  }
  chain({callId, from, signal});
}

void FriendCallSession::chain(BufferedSignal signal) {
  auto applying = signals_->enqueue([this, alive = alive_, signal = std::move(signal)]() -> qtk::Future<void> {
    if (!*alive) return qtk::Future<void>::ready();
    return apply(signal);
  });
  applying.then([this, alive = alive_](const qtk::Future<void>& done) {
    if (!done.hasError() || !*alive) return;
    // That signal is lost; the session goes on.
    context_.record("friend-call", "Özel görüşme sinyali uygulanamadı.", "warning",
                    {{"error", VoiceMesh::errorText(done.error())}});
  });
}

qtk::Future<void> FriendCallSession::apply(BufferedSignal signal) {
  const std::shared_ptr<Peer> peer = peer_;
  if (!current(peer) || signal.callId != peer->callId || signal.from != peer->clientId) co_return;
  const FriendCallSignal& data = signal.signal;
  if (data.micMuted) {
    QuatrimaStateChanges changes;
    changes.callPeerMuted = *data.micMuted;
    // A closed microphone is never shown speaking.
    if (*data.micMuted) changes.callPeerSpeaking = false;
    context_.update(changes);
    context_.notify();
    co_return;
  }
  if (data.speaking) {
    QuatrimaStateChanges changes;
    changes.callPeerSpeaking = *data.speaking && !context_.state().callPeerMuted();
    context_.update(changes);
    context_.notify();
    co_return;
  }
  if (data.media.mediaKind) {
    receiveMediaKind(peer, *data.media.mediaKind);
    co_return;
  }
  if (data.media.description) {
    const SignalDescription& description = *data.media.description;
    const qtk::Future<void> applying = applyDescription(peer, {description.type, description.sdp});
    co_await applying;
    co_return;
  }
  if (data.media.candidate) {
    const media::IceCandidate candidate = toEngine(*data.media.candidate);
    if (!peer->connection->remoteDescription()) {
      peer->pendingCandidates.push_back(candidate);
      co_return;
    }
    const qtk::Future<void> adding = peer->connection->addIceCandidate(candidate);
    co_await adding;
  }
}

qtk::Future<void> FriendCallSession::applyDescription(std::shared_ptr<Peer> peer, media::SessionDescription description) {
  const std::shared_ptr<bool> alive = alive_;
  const bool offer = description.type == "offer";
  if (offer && peer->connection->signalingState() == media::SignalingState::HaveLocalOffer) {
    // Offers crossed: the initiator's stands. The initiator ignores this one; the other side
    // takes its own back, where the engine can. The connection is never rebuilt for it.
    if (peer->initiator) co_return;
    try {
      const qtk::Future<void> rollingBack = peer->connection->setLocalDescription({"rollback", ""});
      co_await rollingBack;
    } catch (...) {
      if (!*alive) co_return;
      context_.record("friend-call", "Çakışan teklif uygulanamadı.", "warning",
                      {{"callId", peer->callId}, {"error", VoiceMesh::errorText(std::current_exception())}});
      co_return;
    }
    if (!*alive || !current(peer)) co_return;
    // The own change still has to reach the peer, after this offer is answered.
    peer->renegotiationWanted = true;
  }
  const qtk::Future<void> setting = peer->connection->setRemoteDescription(description);
  co_await setting;
  if (!*alive || !current(peer)) co_return;
  const std::vector<media::IceCandidate> early = std::move(peer->pendingCandidates);
  peer->pendingCandidates.clear();
  for (const media::IceCandidate& candidate : early) {
    const qtk::Future<void> adding = peer->connection->addIceCandidate(candidate);
    co_await adding;
    if (!*alive || !current(peer)) co_return;
  }
  if (offer) {
    const qtk::Future<void> answering = sendLocalDescription(peer, false);
    co_await answering;
    if (!*alive || !current(peer)) co_return;
    peer->answeredFirstOffer = true;
  }
  // A renegotiation asked for while an offer was out (or, on the answering side, before the
  // first offer was answered) goes now.
  if (peer->renegotiationWanted && peer->connection->signalingState() == media::SignalingState::Stable) {
    peer->renegotiationWanted = false;
    const qtk::Future<void> offering = sendLocalDescription(peer, true);
    co_await offering;
  }
}

qtk::Future<void> FriendCallSession::sendLocalDescription(std::shared_ptr<Peer> peer, bool offer) {
  const std::shared_ptr<bool> alive = alive_;
  const qtk::Future<media::SessionDescription> creating =
      offer ? peer->connection->createOffer() : peer->connection->createAnswer();
  const media::SessionDescription description = co_await creating;
  if (!*alive || !current(peer)) co_return;
  const qtk::Future<void> setting = peer->connection->setLocalDescription(description);
  co_await setting;
  if (!*alive || !current(peer)) co_return;
  sendSignal({{"description", {{"sdp", description.sdp}, {"type", description.type}}}});
}

qtk::Future<void> FriendCallSession::renegotiate() {
  const std::shared_ptr<Peer> peer = peer_;
  if (!current(peer)) return qtk::Future<void>::ready();
  auto offering = signals_->enqueue([this, alive = alive_, peer]() -> qtk::Future<void> {
    if (!*alive || !current(peer)) return qtk::Future<void>::ready();
    const bool firstOfferAnswered = peer->initiator || peer->answeredFirstOffer;
    if (!firstOfferAnswered || peer->connection->signalingState() != media::SignalingState::Stable) {
      // The answering side never offers first, and nobody offers over an outstanding offer.
      peer->renegotiationWanted = true;
      return qtk::Future<void>::ready();
    }
    return sendLocalDescription(peer, true);
  });
  // A failure to renegotiate leaves the call as it is.
  offering.then([](const qtk::Future<void>& done) { (void)done.error(); });
  return offering;
}

// ---- End ----

qtk::Future<void> FriendCallSession::close(bool tellServer, std::string status) {
  const std::optional<std::string> id = callId_ ? callId_ : context_.state().activeCallId();
  if (closeFlight_.running()) return closeFlight_.run([] { return qtk::Future<void>::ready(); });
  if (tellServer && id && !id->empty()) {
    context_.send({{"type", "friendCallEnd"}, {"callId", *id}});
    rememberEnded(*id);
  }
  if (!peer_ && !id) {
    QuatrimaStateChanges changes;
    changes.clearIncomingCall = true;
    changes.clearOutgoingCall = true;
    changes.clearActiveCall = true;
    changes.callStatus = "";
    context_.update(changes);
    context_.notify();
    return qtk::Future<void>::ready();
  }
  return closeFlight_.run([this, status = std::move(status)] { return closeNow(status); });
}

qtk::Future<void> FriendCallSession::closeNow(std::string status) {
  const std::shared_ptr<bool> alive = alive_;
  closing_ = true;
  ++generation_;
  if (!context_.state().voiceChannelId()) voice_.stopCallSpeakingMeter();
  const std::shared_ptr<Peer> peer = std::move(peer_);
  peer_.reset();
  if (peer) {
    // The own camera and screens leave the call announced, as the peer expects.
    for (const auto& [streamId, kind] : peer->ownStreams) {
      sendSignal({{"mediaKind", {{"streamId", streamId}, {"kind", kind}, {"active", false}}}});
    }
  }
  callId_.reset();
  peerClientId_.reset();
  pending_.clear();
  // Signals still queued belong to the call that ends.
  signals_ = std::make_unique<qtk::SerialChain>();
  // The own camera and screen end with the call (their announcements went out above), so none
  // keeps capturing with nothing to send it to.
  if (voice_.video_ != nullptr && !context_.state().voiceChannelId()) {
    const qtk::Future<void> stoppingVideo = voice_.video_->voiceStopping();
    try {
      co_await stoppingVideo;
    } catch (...) {
      // The call ends whatever the camera or the share say.
    }
    if (!*alive) co_return;
  }

  if (peer) {
    releaseRenderers(*peer);
    try {
      const qtk::Future<void> closed = peer->connection->close();
      co_await closed;
    } catch (...) {
      // The call ends whatever the connection says.
    }
    if (!*alive) co_return;
  }
  if (!context_.state().voiceChannelId()) voice_.releaseMicrophone();
  closing_ = false;
  if (context_.disposed()) co_return;
  QuatrimaStateChanges changes;
  changes.status = status;
  changes.clearIncomingCall = true;
  changes.clearOutgoingCall = true;
  changes.clearActiveCall = true;
  changes.callStatus = "";
  changes.muted = false;
  changes.deafened = false;
  changes.cameraEnabled = false;
  changes.screenSharing = false;
  changes.micLevel = 0.0;
  changes.speakingClientIds = TextSet();
  context_.update(changes);
  context_.notify();
}

void FriendCallSession::releaseRenderers(Peer& peer) {
  peer.audioRenderer->setSource(nullptr);
  peer.audioRenderer->dispose();
  if (peer.screenAudioRenderer) {
    peer.screenAudioRenderer->setSource(nullptr);
    peer.screenAudioRenderer->dispose();
  }
  peer.screen.reset();
  peer.secondaryScreen.reset();
  peer.camera.reset();
  dropVideo(peer.screenRenderer);
  dropVideo(peer.secondaryScreenRenderer);
  dropVideo(peer.cameraRenderer);
}

}  // namespace quatrima
