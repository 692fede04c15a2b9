// A voice connection that fails, or hangs before connecting, is rebuilt while the rest of the
// mesh keeps talking; the user hears once that voice went down and once that it is back.
//
// webrtcbin cannot restart ICE: an offer made with a restart keeps the old credentials, so the
// other side never sees a restart. Recovery therefore rebuilds the connection at once, where a
// restart would have been tried first. Of the two sides the one whose id sorts lower offers on
// the new connection and the other waits for it, as at set-up. An offer that arrives on a
// connection which already has a remote description, with another certificate fingerprint than
// that one, or with new ICE credentials in a new session (this program's connections share
// one certificate), comes from a rebuilt connection on the other side: this side rebuilds too
// and answers on the new connection. An ICE restart of a libwebrtc peer keeps its certificate and
// is applied in place: measured, the pair stays connected (a new connection's answer to it,
// with a new certificate, was never connected to within 20 s).
#include "app/services/client/core/client_context.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {
namespace {

// The rest of the first line that starts with `prefix` (a bundled description repeats its
// fingerprint and ICE credentials per media line), or empty.
std::string firstLineValue(const std::string& sdp, std::string_view prefix) {
  std::size_t at = sdp.rfind(prefix, 0) == 0 ? 0 : sdp.find("\n" + std::string(prefix));
  if (at == std::string::npos) return {};
  if (sdp[at] == '\n') ++at;
  const std::size_t start = at + prefix.size();
  const std::size_t end = sdp.find_first_of("\r\n", start);
  return sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The session id of the "o=" line: the second of its fields.
std::string originSessionOf(const std::string& sdp) {
  const std::string origin = firstLineValue(sdp, "o=");
  const std::size_t first = origin.find(' ');
  if (first == std::string::npos) return {};
  return origin.substr(first + 1, origin.find(' ', first + 1) - first - 1);
}

// Both known and different.
bool changed(const std::string& before, const std::string& now) { return !before.empty() && !now.empty() && before != now; }

}  // namespace

bool VoiceMesh::fromRebuiltPeer(const std::optional<media::SessionDescription>& current, const media::SessionDescription& offer) {
  if (!current || offer.type != "offer") return false;
  if (changed(firstLineValue(current->sdp, "a=fingerprint:"), firstLineValue(offer.sdp, "a=fingerprint:"))) return true;
  // Every connection of this program shows the process's one certificate, so a rebuilt one of
  // ours keeps the fingerprint. It starts a new session, though (a new origin session id, new
  // ICE credentials), where an ICE restart keeps its session and changes the credentials only.
  return changed(firstLineValue(current->sdp, "a=ice-ufrag:"), firstLineValue(offer.sdp, "a=ice-ufrag:")) &&
         changed(originSessionOf(current->sdp), originSessionOf(offer.sdp));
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
