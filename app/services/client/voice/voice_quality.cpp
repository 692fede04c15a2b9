// The quality pass every 3 s: each connection's state (failed and stuck connections go to
// recovery), and, only while someone needs the figures, each connection's statistics condensed
// into the nine quality fields of the snapshot and one sample per peer.
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {
namespace {

// Sets each field that publishQuality dereferences, so callers pass texts and a count, and the
// figures start at zero. A pass with measurements overwrites those zeros afterwards.
QuatrimaStateChanges qualityFields(std::string text, std::string level, std::string route, std::int64_t count) {
  QuatrimaStateChanges changes;
  changes.qualityText = std::move(text);
  changes.qualityLevel = std::move(level);
  changes.qualityRttMs = 0.0;
  changes.qualityPacketLoss = 0.0;
  changes.qualityJitterMs = 0.0;
  changes.qualityBitrateKbps = 0.0;
  changes.qualityConcealedSamples = std::int64_t{0};
  changes.qualityRoute = std::move(route);
  changes.connectedPeerCount = count;
  return changes;
}

}  // namespace

// Decides whether a pass reads statistics or just checks connection states. The "auto" share
// quality counts only while a screen is really being shared.
bool VoiceMesh::qualityNeeded() const {
  const QuatrimaState& state = context_.state();
  return qualityWatchers_ > 0 || state.voiceHealthEnabled() || (state.screenSharing() && state.screenShareQuality() == "auto");
}

// The watcher is counted before the pass starts, so that pass already finds the figures needed.
// The returned function gives the watch back; its copies share `released`, so calling two of them
// lowers the count once.
std::function<void()> VoiceMesh::watchConnectionQuality() {
  ++qualityWatchers_;
  auto passing = updateQuality();
  (void)passing;
  auto released = std::make_shared<bool>(false);
  return [this, alive = alive_, released] {
    // `alive` is tested before any member is touched, because the watcher may outlive the mesh.
    if (*released || !*alive) return;
    *released = true;
    --qualityWatchers_;
    // The count is lowered even after disposal; just the extra pass, which lets the figures go
    // when nobody else needs them, is left out.
    if (context_.disposed()) return;
    auto again = updateQuality();
    (void)again;
  };
}

bool VoiceMesh::hasQualityMetric(const std::string& key) const {
  for (const auto& [id, sample] : qualitySamples_) {
    if (key != "sampledAt" && sample.has(key)) return true;
  }
  return false;
}

// The highest rate among the peers' samples, so 24 and 30 give 30; empty when no sample carries
// one.
std::optional<double> VoiceMesh::videoFps() const {
  std::optional<double> fps;
  for (const auto& [id, sample] : qualitySamples_) {
    if (sample.videoFps) fps = std::max(fps.value_or(0), *sample.videoFps);
  }
  return fps;
}

// One pass runs at a time: a call made while another pass waits for statistics returns without
// queueing a second one.
qtk::Future<void> VoiceMesh::updateQuality() {
  if (qualityUpdating_ || context_.disposed()) co_return;
  const std::shared_ptr<bool> alive = alive_;
  qualityUpdating_ = true;
  try {
    const qtk::Future<void> passing = qualityPass();
    co_await passing;
  } catch (...) {
    // Nothing of a pass reaches the user as an error; the next pass measures again.
  }
  // The mesh may have been destroyed during the wait, and then its flag must not be written.
  if (*alive) qualityUpdating_ = false;
}

// Expects all nine fields set, as qualityFields leaves them. Equal figures are dropped here, so a
// steady connection does not notify the screens at each pass.
void VoiceMesh::publishQuality(const QuatrimaStateChanges& changes) {
  const QuatrimaState& state = context_.state();
  const bool same = state.qualityText() == *changes.qualityText && state.qualityLevel() == *changes.qualityLevel &&
                    state.qualityRttMs() == *changes.qualityRttMs && state.qualityPacketLoss() == *changes.qualityPacketLoss &&
                    state.qualityJitterMs() == *changes.qualityJitterMs &&
                    state.qualityBitrateKbps() == *changes.qualityBitrateKbps &&
                    state.qualityConcealedSamples() == *changes.qualityConcealedSamples &&
                    state.qualityRoute() == *changes.qualityRoute && state.connectedPeerCount() == *changes.connectedPeerCount;
  if (same) return;
  context_.update(changes);
  context_.notify();
}

qtk::Future<void> VoiceMesh::qualityPass() {
  const std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = voiceGeneration_;
  const std::optional<std::string> channel = context_.state().voiceChannelId();
  if (!channel) {
    qualitySamples_.clear();
    publishQuality(qualityFields("Ses bağlantısı kapalı", "idle", "—", 0));
    co_return;
  }
  if (peers_.empty()) {
    qualitySamples_.clear();
    publishQuality(qualityFields("Kalite: tek kullanıcı", "good", "Yerel", 0));
    co_return;
  }
  // Samples of peers that left go first; otherwise hasQualityMetric and videoFps would still
  // answer from them.
  std::erase_if(qualitySamples_, [this](const auto& entry) { return peers_.count(entry.first) == 0; });
  // The loop runs over a copy, because recoverPeer erases from peers_ and waiting for statistics
  // lets other code change it. The shared pointers keep the records valid meanwhile.
  std::vector<std::shared_ptr<Peer>> all;
  for (const auto& [id, peer] : peers_) all.push_back(peer);
  const bool needed = qualityNeeded();
  QualityTotals totals;
  // `alive` comes first: the other conditions read members, which are gone once it is false.
  const auto stillSame = [&] {
    return *alive && !context_.disposed() && generation == voiceGeneration_ && context_.state().voiceChannelId() == channel;
  };
  for (const std::shared_ptr<Peer>& peer : all) {
    if (!stillSame()) co_return;
    if (!current(peer, generation)) continue;
    const std::string id = peer->clientId;
    const media::PeerConnectionState state = peer->connection->connectionState();
    const bool connected = state == media::PeerConnectionState::Connected;
    if (connected) {
      markPeerDown(id, false);
      peer->badStateSamples = 0;
    } else if (state == media::PeerConnectionState::Failed || state == media::PeerConnectionState::Disconnected) {
      markPeerDown(id, true);
      ++peer->badStateSamples;
      recoverPeerSafely(id);
    } else if (state == media::PeerConnectionState::New || state == media::PeerConnectionState::Connecting) {
      ++peer->badStateSamples;
      // Both limits must be met. Passes also run when a watcher comes or goes, so the number of
      // samples alone does not tell how long the connection has been hanging.
      if (peer->badStateSamples >= kStuckSamples && context_.scheduler().now() - peer->createdAt > kStuckAge) {
        recoverPeerSafely(id);
      }
    }
    if (!needed) {
      if (connected) ++totals.counted;
      continue;
    }
    if (!connected) {
      qualitySamples_.erase(id);
      continue;
    }
    try {
      // The time limit turns a connection that does not answer into an error, so one peer cannot
      // hold up the rest of the pass.
      const qtk::Future<std::vector<media::StatsReport>> reading = qtk::withTimeout(peer->connection->getStats(), kQualityReadLimit);
      const std::vector<media::StatsReport> reports = co_await reading;
      if (!*alive) co_return;
      // Leaves the loop body before the count below, so a peer dropped during the reading is
      // neither added nor counted.
      if (!current(peer, generation)) continue;
      const QualitySample sample = peer->quality.sample(reports, context_.scheduler().now(), context_.scheduler().wallNow());
      const std::int64_t concealed = concealedAudioSamples(reports);
      qualitySamples_[id] = sample;
      totals.add(sample);
      totals.concealed += concealed;
    } catch (...) {
      if (!*alive) co_return;
      qualitySamples_.erase(id);
    }
    // Reached after a failed reading too: with three connected peers and one timeout the count is
    // 3, while the totals come from two samples.
    ++totals.counted;
  }
  // Checked again after the last wait, so that figures of a session that has ended do not
  // overwrite the fields performStop reset.
  if (!stillSame()) co_return;
  if (!needed) {
    qualitySamples_.clear();
    publishQuality(qualityFields(totals.counted > 0 ? "Ses kanalına bağlı" : "Ses bağlantısı kuruluyor…", "idle", "—",
                                 totals.counted));
    co_return;
  }
  const QualitySummary summary = summarizeQuality(totals);
  QuatrimaStateChanges changes = qualityFields(summary.text, summary.level, summary.route, totals.counted);
  changes.qualityRttMs = totals.rttMs;
  changes.qualityPacketLoss = summary.lossPercent;
  changes.qualityJitterMs = totals.jitterMs;
  changes.qualityBitrateKbps = totals.bitrateKbps;
  changes.qualityConcealedSamples = totals.concealed;
  publishQuality(changes);
}

}  // namespace quatrima
