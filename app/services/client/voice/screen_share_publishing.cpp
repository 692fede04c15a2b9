// The own screen share: one screen or window, or two screens, captured at the quality's preset,
// sent to the voice peers the delivery rule names (each video sender tuned for the preset) and
// to the friend call, announced with "screen" and "screen2", the server told, and renegotiated.
// The delivery follows the server's viewer lists under selective delivery.
#include "app/services/client/core/client_context.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/voice/video_presets.h"
#include "app/services/client/voice/voice_video.h"

namespace quatrima {

// Without the screenDeliveryPeers capability each peer gets the share. With it, only ids in the
// set from deliveryPeerIds do, and an unset callback means nobody: with the set {"a"}, "a" gives
// true and "b" false.
bool VoiceVideo::shouldSendScreenTo(const std::string& clientId) const {
  if (!context_.capabilities().screenDeliveryPeers) return true;
  return neighbours_.deliveryPeerIds && neighbours_.deliveryPeerIds().count(clientId) != 0;
}

// Both arguments are taken by value because the coroutine still uses them after its caller has
// moved on. A failure ends here, so tuning cannot abort the adding of tracks.
qtk::Future<void> VoiceVideo::configureScreenSender(std::shared_ptr<media::RtpSender> sender, std::string quality) {
  try {
    media::RtpSendParameters current = sender->parameters();
    // screenSenderParameters only rewrites encodings that exist, so an empty list leaves nothing
    // to tune.
    if (current.encodings.empty()) co_return;
    const qtk::Future<void> applying = sender->setParameters(screenSenderParameters(std::move(current), quality));
    co_await applying;
  } catch (...) {
    // A sender keeps the engine's defaults when it cannot be tuned.
  }
}

// Adds the tracks and announces the streams, but makes no offer: the caller must renegotiate
// afterwards. It appends to screenSenders without looking for earlier ones, so call it only for a
// peer that has no share yet.
qtk::Future<void> VoiceVideo::addScreensTo(std::shared_ptr<VoiceMesh::Peer> peer, std::string quality) {
  const std::shared_ptr<bool> alive = alive_;
  // Local copies keep both streams, and the ids announced below, valid across the waits, because a
  // stop may empty the members meanwhile.
  const std::shared_ptr<media::MediaStream> primary = screenStream_;
  const std::shared_ptr<media::MediaStream> second = secondScreenStream_;
  if (!primary || mesh_ == nullptr) co_return;
  // Audio first, then video; the second screen contributes video only.
  for (const media::MediaKind kind : {media::MediaKind::Audio, media::MediaKind::Video}) {
    for (const auto& track : primary->tracksOf(kind)) {
      std::shared_ptr<media::RtpSender> sender = peer->connection->addTrack(track, {primary->id()});
      // The sender is stored before the tuning wait, so a stop during that wait finds it and
      // removes its track. A filled list is also what syncScreenSubscribers reads as "has the
      // share".
      peer->screenSenders.push_back(sender);
      if (kind != media::MediaKind::Video) continue;
      const qtk::Future<void> tuning = configureScreenSender(sender, quality);
      co_await tuning;
      // The object may be gone after a wait. The flag is read through the local copy, which
      // outlives it.
      if (!*alive) co_return;
    }
  }
  mesh_->sendMediaKind(peer->clientId, primary->id(), "screen", true);
  if (!second) co_return;
  for (const auto& track : second->tracksOf(media::MediaKind::Video)) {
    std::shared_ptr<media::RtpSender> sender = peer->connection->addTrack(track, {second->id()});
    peer->screenSenders.push_back(sender);
    const qtk::Future<void> tuning = configureScreenSender(sender, quality);
    co_await tuning;
    if (!*alive) co_return;
  }
  mesh_->sendMediaKind(peer->clientId, second->id(), "screen2", true);
}

// A track that cannot be removed does not keep the others in place, and the list is emptied either
// way, so the peer then counts as having no share.
void VoiceVideo::removeScreensFrom(VoiceMesh::Peer& peer) {
  for (const auto& sender : peer.screenSenders) {
    try {
      peer.connection->removeTrack(sender);
    } catch (...) {
    }
  }
  peer.screenSenders.clear();
}

// Acts as a toggle: a call during a running share stops it. The order is capture, peers, friend
// call, state and server, then one round of offers.
qtk::Future<void> VoiceVideo::startScreenShare(std::string quality, std::string secondSourceId, std::string sourceId) {
  if (screenStarting_ || screenStopping_) co_return;
  if (!inVoiceOrCall()) {
    status("Ekran paylaşımı için önce bir ses kanalına veya özel görüşmeye katıl.");
    co_return;
  }
  // The requested quality and sources are not used here; a share with other settings takes another
  // call after the stop.
  if (screenStream_) {
    const qtk::Future<void> stopping = stopScreenShare();
    co_await stopping;
    co_return;
  }
  const std::shared_ptr<bool> alive = alive_;
  // Set before the first wait, so a second call while the capture opens returns at the top instead
  // of opening another.
  screenStarting_ = true;
  status("Ekran paylaşımı hazırlanıyor…");
  // C++ allows no co_await inside a catch block, so the failure is kept and the cleanup runs after
  // it.
  std::exception_ptr failure;
  try {
    if (engine_ == nullptr) throw std::runtime_error("medya motoru yok");
    // The screen's own sound is not captured on this desktop: the capture is video only, so
    // the retry without audio is the same request.
    const qtk::Future<std::shared_ptr<media::MediaStream>> opening = engine_->openVideo(screenCaptureRequest(sourceId, quality));
    screenStream_ = co_await opening;
    if (!*alive) co_return;
    screenRenderer_ = engine_->createVideoRenderer();
    screenRenderer_->setSource(screenStream_);
    // The same source is not captured twice: "s1" with a second "s1", or with an empty second id,
    // gives a share of one screen.
    if (!secondSourceId.empty() && secondSourceId != sourceId) {
      // The inner try limits the damage: when the second screen fails, a warning is recorded and
      // the primary is shared alone.
      try {
        const qtk::Future<std::shared_ptr<media::MediaStream>> openingSecond =
            engine_->openVideo(screenCaptureRequest(secondSourceId, quality));
        secondScreenStream_ = co_await openingSecond;
        if (!*alive) co_return;
        secondScreenRenderer_ = engine_->createVideoRenderer();
        secondScreenRenderer_->setSource(secondScreenStream_);
      } catch (...) {
        if (!*alive) co_return;
        context_.record("screen", "QUATRIMA secondary screen failed: " + messageOf(std::current_exception()), "warning");
        // The failure may come after the capture opened, for example in the renderer, so it is
        // stopped here. The emptied members make the steps below treat the share as one screen.
        if (secondScreenStream_) secondScreenStream_->stop();
        secondScreenStream_.reset();
        if (secondScreenRenderer_) secondScreenRenderer_->dispose();
        secondScreenRenderer_.reset();
      }
    }
    for (const std::shared_ptr<VoiceMesh::Peer>& peer : peerSnapshot()) {
      // Peers can go while an earlier one is being served, so each is checked just before its
      // tracks are added.
      if (!mesh_->isCurrent(peer) || !shouldSendScreenTo(peer->clientId)) continue;
      const qtk::Future<void> adding = addScreensTo(peer, quality);
      co_await adding;
      if (!*alive) co_return;
    }
    if (neighbours_.addToFriendCall) {
      neighbours_.addToFriendCall(screenStream_, "screen");
      if (secondScreenStream_) neighbours_.addToFriendCall(secondScreenStream_, "screen2");
    }
    QuatrimaStateChanges changes;
    changes.status = secondScreenStream_ ? "İki ekran birlikte yayınlanıyor." : "Ekran paylaşımı başladı.";
    // Until this is set, syncScreenSubscribers returns at once and so cannot add tracks to a peer
    // the loop above is still serving. stopScreenShareNow also reads it to decide whether the
    // server must be told.
    changes.screenSharing = true;
    changes.screenShareQuality = quality;
    context_.update(changes);
    context_.send({{"type", "setScreenSharingState"}, {"active", true}});
    context_.notify();
    const qtk::Future<void> renegotiating = renegotiateAll();
    co_await renegotiating;
    // "auto" would adapt the capture to the connection; this engine refuses new constraints on
    // a live capture, so an automatic share keeps the balanced preset for its whole life.
    if (*alive) screenStarting_ = false;
  } catch (...) {
    failure = std::current_exception();
  }
  // A successful start ends here too. Once the flag is false, no member may be touched.
  if (!failure || !*alive) co_return;
  // Cleared before the stop, so that a stop that throws cannot leave it set and block each later
  // start.
  screenStarting_ = false;
  const qtk::Future<void> stopping = stopScreenShare();
  co_await stopping;
  if (!*alive) co_return;
  // Written last, because the stop may have set its own "durdu" text, which would otherwise hide
  // the reason.
  status("Ekran paylaşımı başlatılamadı: " + messageOf(failure));
}

void VoiceVideo::reportScreenShareFailure(const std::string& reason) {
  status("Ekran paylaşımı başlatılamadı: " + reason);
}

// A call during a running stop gets a ready future at once and does not wait for that stop to
// finish.
qtk::Future<void> VoiceVideo::stopScreenShare() {
  if (screenStopping_) return qtk::Future<void>::ready();
  screenStopping_ = true;
  return stopScreenShareNow();
}

// Also cleans up a start that failed halfway, so each stream and renderer may be missing. A
// failure is held until the stopping flag is cleared, then passed to the caller.
qtk::Future<void> VoiceVideo::stopScreenShareNow() {
  const std::shared_ptr<bool> alive = alive_;
  std::exception_ptr failure;
  try {
    // Control offered over the share, asked for or running with this desktop controlled, does
    // not outlive it.
    if (remoteControl_ != nullptr) {
      remoteControl_->cancelScreenShareControlRequest();
      const qtk::Future<void> endingControl = remoteControl_->endScreenShareControl("controlled", "");
      co_await endingControl;
      if (!*alive) co_return;
    }
    // Emptying the members first makes a subscriber pass that resumes later see no share and
    // return. The locals keep the ids for the "off" messages below.
    const std::shared_ptr<media::MediaStream> primary = std::move(screenStream_);
    const std::shared_ptr<media::MediaStream> second = std::move(secondScreenStream_);
    screenStream_.reset();
    secondScreenStream_.reset();
    // The list holds the addresses of the members, so the reset empties the members themselves.
    // Each renderer lets go of its source before it is disposed.
    for (auto* renderer : {&screenRenderer_, &secondScreenRenderer_}) {
      if (!*renderer) continue;
      (*renderer)->setSource(nullptr);
      (*renderer)->dispose();
      renderer->reset();
    }
    if (primary) primary->stop();
    if (second) second->stop();
    for (const std::shared_ptr<VoiceMesh::Peer>& peer : peerSnapshot()) {
      // The message goes to each peer in the snapshot, also to one the delivery rule had left out.
      if (primary) mesh_->sendMediaKind(peer->clientId, primary->id(), "screen", false);
      if (second) mesh_->sendMediaKind(peer->clientId, second->id(), "screen2", false);
      removeScreensFrom(*peer);
    }
    if (neighbours_.removeFromFriendCall) {
      if (primary) neighbours_.removeFromFriendCall(primary, "screen");
      if (second) neighbours_.removeFromFriendCall(second, "screen2");
    }
    // A start that failed before the state was set never told the server "active", so there is
    // nothing to take back.
    if (context_.state().screenSharing()) {
      context_.send({{"type", "setScreenSharingState"}, {"active", false}});
      if (neighbours_.dropOwnViewerEntry) neighbours_.dropOwnViewerEntry();
      QuatrimaStateChanges changes;
      changes.status = "Ekran paylaşımı durdu.";
      changes.screenSharing = false;
      context_.update(changes);
      context_.notify();
      const qtk::Future<void> renegotiating = renegotiateAll();
      co_await renegotiating;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared after a failure too; otherwise each later start and stop would return without doing
  // anything.
  if (*alive) screenStopping_ = false;
  if (failure) std::rethrow_exception(failure);
}

// ---- Subscribers ----

void VoiceVideo::queueScreenSubscriberSync() {
  auto queued = syncChain_.enqueue([this, alive = alive_]() -> qtk::Future<void> {
    if (!*alive) return qtk::Future<void>::ready();
    return syncScreenSubscribers();
  });
  // Nobody awaits the queued pass, so its error is fetched here with get(), which throws it again
  // for the record.
  queued.then([this, alive = alive_](const qtk::Future<void>& done) {
    if (!*alive || !done.hasError()) return;
    try {
      done.get();
    } catch (const std::exception& error) {
      context_.record("screen", std::string("Screen subscription update failed: ") + error.what(), "warning");
    }
  });
}

// Compares what each peer should have with what it has and changes only the differences, so
// repeating a pass is harmless. A peer with no senders that is now in the delivery set gets the
// tracks and an offer; one already served is skipped.
qtk::Future<void> VoiceVideo::syncScreenSubscribers() {
  if (!context_.capabilities().screenSubscriptions || !screenStream_ || !context_.state().screenSharing()) co_return;
  // Under selective delivery the capture would drop to 5 frames a second while nobody watches;
  // this engine refuses new constraints on a live capture, so it keeps its start settings.
  const std::shared_ptr<bool> alive = alive_;
  for (const std::shared_ptr<VoiceMesh::Peer>& peer : peerSnapshot()) {
    // A stop may have emptied screenStream_ during the last wait, and the removal branch below
    // needs its id.
    if (!*alive || !screenStream_) co_return;
    if (!mesh_->isCurrent(peer)) continue;
    const bool should = shouldSendScreenTo(peer->clientId);
    const bool has = !peer->screenSenders.empty();
    if (should == has) continue;
    if (should) {
      // The quality stored at the start is used, so a late viewer's sender gets the same caps as
      // the first ones.
      const qtk::Future<void> adding = addScreensTo(peer, context_.state().screenShareQuality());
      co_await adding;
      if (!*alive) co_return;
    } else {
      for (const auto& sender : peer->screenSenders) peer->connection->removeTrack(sender);
      peer->screenSenders.clear();
      mesh_->sendMediaKind(peer->clientId, screenStream_->id(), "screen", false);
      if (secondScreenStream_) mesh_->sendMediaKind(peer->clientId, secondScreenStream_->id(), "screen2", false);
    }
    // Only the peer whose tracks changed gets a new offer.
    const qtk::Future<void> offering = mesh_->renegotiate(peer);
    co_await offering;
    if (!*alive) co_return;
  }
}

// ---- Watching ----

qtk::Future<std::optional<std::string>> VoiceVideo::beginWatchingScreenShare(std::string broadcasterClientId) {
  if (broadcasterClientId.empty() || broadcasterClientId == context_.state().clientId()) co_return std::nullopt;
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(context_.scheduler().wallNow().time_since_epoch()).count();
  // The time tells one viewing of a broadcaster from the next: "100-b" and later "200-b". The
  // newest replaces the stored one.
  std::string token = std::to_string(micros) + "-" + broadcasterClientId;
  viewTokens_[broadcasterClientId] = token;
  watched_.insert(broadcasterClientId);
  const std::shared_ptr<bool> alive = alive_;
  const qtk::Future<void> unmuting = setScreenAudioMuted(broadcasterClientId, false);
  co_await unmuting;
  if (!*alive) co_return std::nullopt;
  context_.send({{"type", "setScreenShareViewing"},
                 {"broadcasterClientId", broadcasterClientId},
                 {"viewing", true},
                 {"viewToken", token}});
  co_return token;
}

// Without a token it ends whichever viewing is stored. With "200-b" stored, a call with "100-b"
// returns without effect.
qtk::Future<void> VoiceVideo::endWatchingScreenShare(std::string broadcasterClientId, std::optional<std::string> viewToken) {
  if (broadcasterClientId.empty() || broadcasterClientId == context_.state().clientId()) co_return;
  const auto stored = viewTokens_.find(broadcasterClientId);
  // The end of an older viewing changes nothing.
  if (viewToken && (stored == viewTokens_.end() || stored->second != *viewToken)) co_return;
  // Copied now because the erase below invalidates the iterator, while the message at the end
  // still needs the token.
  std::optional<std::string> token = viewToken;
  if (!token && stored != viewTokens_.end()) token = stored->second;
  const std::shared_ptr<bool> alive = alive_;
  // Controlling the broadcaster's desktop through the watched share ends with the watching.
  if (remoteControl_ != nullptr) {
    const qtk::Future<void> endingControl = remoteControl_->endScreenShareControl("controller", broadcasterClientId);
    co_await endingControl;
    if (!*alive) co_return;
  }
  viewTokens_.erase(broadcasterClientId);
  watched_.erase(broadcasterClientId);
  const qtk::Future<void> muting = setScreenAudioMuted(broadcasterClientId, true);
  co_await muting;
  if (!*alive) co_return;
  nlohmann::json message = {{"type", "setScreenShareViewing"}, {"broadcasterClientId", broadcasterClientId}, {"viewing", false}};
  if (token) message["viewToken"] = *token;
  context_.send(message);
}

bool VoiceVideo::isScreenAudioMuted(const std::string& broadcasterClientId) const {
  return context_.state().mutedScreenAudioIds().contains(broadcasterClientId);
}

// The state changes first, since applyScreenAudioVolume is given only the id and not the new flag.
// All the work is done before the ready future is returned.
qtk::Future<void> VoiceVideo::setScreenAudioMuted(std::string broadcasterClientId, bool muted) {
  const TextSet current = context_.state().mutedScreenAudioIds();
  QuatrimaStateChanges changes;
  changes.mutedScreenAudioIds = muted ? current.with(broadcasterClientId) : current.without(broadcasterClientId);
  context_.update(changes);
  applyScreenAudioVolume(broadcasterClientId);
  context_.notify();
  return qtk::Future<void>::ready();
}

}  // namespace quatrima
