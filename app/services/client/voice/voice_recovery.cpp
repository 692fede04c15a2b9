// A voice connection that fails, or hangs before connecting, is rebuilt while the rest of the
// mesh keeps talking; the user hears once that voice went down and once that it is back.
//
// webrtcbin cannot restart ICE: an offer made with a restart keeps the old credentials, so the
// other side never sees a restart. Recovery therefore rebuilds the connection at once, where a
// restart would have been tried first. Of the two sides the one whose id sorts lower offers on
// the new connection and the other waits for it, as at set-up. An offer that arrives on a
// connection which already has a remote description, with another certificate fingerprint than
// that one, comes from a rebuilt connection on the other side: this side rebuilds too and
// answers on the new connection. An ICE restart of a libwebrtc peer keeps its certificate and
// is applied in place: measured, the pair stays connected (a new connection's answer to it,
// with a new certificate, was never connected to within 20 s).
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {
namespace {

// The first "a=fingerprint:" of a description (a bundled one repeats it per line).
std::string fingerprintOf(const std::string& sdp) {
  static constexpr std::string_view kAttribute = "a=fingerprint:";
  const std::size_t at = sdp.find(kAttribute);
  if (at == std::string::npos) return {};
  const std::size_t start = at + kAttribute.size();
  const std::size_t end = sdp.find_first_of("\r\n", start);
  return sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

bool VoiceMesh::fromRebuiltPeer(const std::optional<media::SessionDescription>& current, const media::SessionDescription& offer) {
  if (!current || offer.type != "offer") return false;
  const std::string before = fingerprintOf(current->sdp);
  const std::string now = fingerprintOf(offer.sdp);
  return !before.empty() && !now.empty() && before != now;
}

void VoiceMesh::onConnectionState(const std::shared_ptr<Peer>& peer, media::PeerConnectionState state) {
  peer->connected = state == media::PeerConnectionState::Connected;
  if (peer->connected) {
    markPeerDown(peer->clientId, false);
    peer->recovering = false;
    peer->badStateSamples = 0;
    voicePeerConnected_ = true;
    if (!context_.state().voiceChannelId()) return;
    // A rebuilt connection says that voice is back only once it carries voice again.
    const bool renewed = peer->rebuilt;
    peer->rebuilt = false;
    context_.update({.voiceStatus = renewed ? VoiceStatus::renewed : VoiceStatus::connected});
    context_.notify();
    return;
  }
  if (state != media::PeerConnectionState::Failed && state != media::PeerConnectionState::Disconnected) return;
  markPeerDown(peer->clientId, true);
  context_.update({.voiceStatus = VoiceStatus::renewing});
  context_.notify();
  recoverPeerSafely(peer->clientId);
}

void VoiceMesh::markPeerDown(const std::string& clientId, bool down) {
  const bool wasEmpty = downPeers_.empty();
  if (down) {
    downPeers_.insert(clientId);
  } else {
    downPeers_.erase(clientId);
  }
  if (context_.disposed() || wasEmpty == downPeers_.empty()) return;
  recoveryNotice_.restored = downPeers_.empty();
  recoveryNotice_.text =
      recoveryNotice_.restored ? "Ses bağlantısı yeniden kuruldu." : "Ses bağlantısı koptu, yeniden bağlanılıyor…";
  ++recoveryNotice_.serial;
  context_.notify();
}

qtk::Future<void> VoiceMesh::recoverPeer(std::string clientId) {
  const auto found = peers_.find(clientId);
  if (found == peers_.end() || found->second->recovering || !context_.state().voiceChannelId()) co_return;
  const std::shared_ptr<Peer> old = found->second;
  old->recovering = true;
  const std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = voiceGeneration_;
  // From here on the old connection's callbacks find another record and do nothing.
  peers_.erase(found);
  qualitySamples_.erase(clientId);
  activityLevels_.forgetPrefix("remote:" + clientId + ":");
  auto closing = closePeer(old);
  (void)closing;
  const qtk::Future<std::shared_ptr<Peer>> making = makePeer(clientId);
  const std::shared_ptr<Peer> fresh = co_await making;
  if (!current(fresh, generation)) co_return;
  fresh->rebuilt = true;
  context_.record("voice", "Ses bağlantısı yeniden kuruluyor.", "info", {{"peer", clientId}});
  const std::string own = context_.state().clientId().value_or("");
  if (own < clientId) {
    const qtk::Future<void> offering = sendOffer(fresh);
    co_await offering;
  }
  (void)alive;
}

void VoiceMesh::recoverPeerSafely(const std::string& clientId) {
  auto recovering = recoverPeer(clientId);
  recovering.then([this, alive = alive_, clientId](const qtk::Future<void>& done) {
    if (!*alive || !done.hasError()) return;
    context_.record("voice", "Ses bağlantısı yeniden kurulamadı.", "debug",
                    {{"peer", clientId}, {"error", errorText(done.error())}});
  });
}

}  // namespace quatrima
