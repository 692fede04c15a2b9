/*
 * Streams generated bytes over a data channel and hashes them as they go out. start() opens the
 * connection and offers, receiveSignal() applies the other side's replies, and incoming credit
 * messages set how far pump() may send. Both a new credit and a drained buffer call pump(), which
 * resumes at sent_. Once closed_ is set, sending and signalling stop.
 */
#include "tests/support/live_file_sender.h"

#include <openssl/evp.h>

#include "app/models/json_read.h"

namespace quatrima::test {

// Owns the running hash and also serves as a life token: the sender holds the only strong
// reference, so a weak one expires with it.
struct LiveFileSender::State {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  State() { EVP_DigestInit_ex(digest, EVP_sha256(), nullptr); }
  ~State() { EVP_MD_CTX_free(digest); }
};

LiveFileSender::LiveFileSender(std::shared_ptr<media::MediaEngine> engine, std::int64_t size,
                               std::function<void(const nlohmann::json& data)> signal)
    : state_(std::make_shared<State>()), engine_(std::move(engine)), size_(size), signal_(std::move(signal)) {}

LiveFileSender::~LiveFileSender() { close(); }

std::string LiveFileSender::contentAt(std::int64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    const auto at = static_cast<std::uint64_t>(offset) + i;
    // The byte depends on its absolute position alone, so chunk borders do not change the content.
    // Position 1 gives 2654435761 >> 13 = 324027, whose low byte is 0xBB; position 0 gives 0.
    bytes[i] = static_cast<char>((at * 2654435761u) >> 13);
  }
  return bytes;
}

void LiveFileSender::start() {
  peer_ = engine_->createPeerConnection({});
  media::PeerConnectionCallbacks callbacks;
  callbacks.onIceCandidate = [this](const std::optional<media::IceCandidate>& candidate) {
    if (!candidate || closed_) return;
    signal_({{"candidate",
              {{"candidate", candidate->candidate},
               {"sdpMid", candidate->sdpMid.value_or("")},
               {"sdpMLineIndex", candidate->sdpMLineIndex.value_or(0)}}}});
  };
  // Set before the offer is made, since applying the local description can start producing
  // candidates.
  peer_->setCallbacks(std::move(callbacks));
  // Created before the offer so that the offer describes a data channel.
  channel_ = peer_->createDataChannel("file");
  media::DataChannelCallbacks channel;
  channel.onMessage = [this](const media::DataChannelMessage& message) {
    if (!message.binary) onText(message.data);
  };
  channel.onBufferedAmountLow = [this] { pump(); };
  channel_->setCallbacks(std::move(channel));
  // Sending pauses at 1 MiB buffered and resumes through onBufferedAmountLow once the buffer has
  // drained to 256 KiB.
  channel_->setBufferedAmountLowThreshold(256 * 1024);
  auto offering = offer(peer_, std::weak_ptr<State>(state_), this);
  (void)offering;
}

// The peer and the token are taken by value so they live in the coroutine across its suspensions,
// while self is a plain pointer that may outlive its object.
qtk::Future<void> LiveFileSender::offer(std::shared_ptr<media::PeerConnection> peer, std::weak_ptr<State> alive,
                                        LiveFileSender* self) {
  auto creating = peer->createOffer();
  const media::SessionDescription description = co_await creating;
  // The token is tested first, because reading self->closed_ after the sender is gone would touch
  // freed memory. The same test follows the second wait.
  if (alive.expired() || self->closed_) co_return;
  auto applying = peer->setLocalDescription(description);
  co_await applying;
  if (alive.expired() || self->closed_) co_return;
  self->signal_({{"description", {{"type", description.type}, {"sdp", description.sdp}}}});
}

void LiveFileSender::receiveSignal(const nlohmann::json& data) {
  // Signals that come before start() or after close() are dropped.
  if (closed_ || !peer_) return;
  if (data.contains("description")) {
    auto applying = peer_->setRemoteDescription(
        {json_read::readText(data["description"], {"type"}), json_read::readText(data["description"], {"sdp"})});
    (void)applying;
  } else if (data.contains("candidate")) {
    const nlohmann::json& candidate = data["candidate"];
    auto adding = peer_->addIceCandidate({json_read::readText(candidate, {"candidate"}),
                                          json_read::readOptionalText(candidate, {"sdpMid"}),
                                          static_cast<int>(json_read::readWhole(candidate, {"sdpMLineIndex"}))});
    (void)adding;
  }
}

void LiveFileSender::onText(const std::string& text) {
  const std::optional<nlohmann::json> message = json_read::parseDepthLimited(text);
  if (!message || json_read::readText(*message, {"type"}) != "credit") return;
  // Credits carry the total received so far, not an increment, so each one replaces the previous
  // values.
  credited_ = json_read::readWhole(*message, {"received"});
  window_ = json_read::readWhole(*message, {"window"});
  pump();
}

void LiveFileSender::pump() {
  // window_ starts at 0, so nothing is sent before the first credit. With a window of 131072 and
  // nothing credited, chunks go out at 0 and 65536, then the loop stops.
  while (!closed_ && channel_ && sent_ < size_ && sent_ - credited_ < window_ &&
         channel_->bufferedAmount() < 1024 * 1024) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(kChunkBytes, size_ - sent_));
    const std::string chunk = contentAt(sent_, length);
    // A refused chunk changes neither the hash nor sent_, so the next pump() builds the same bytes
    // again.
    if (!channel_->sendBinary({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()})) return;
    EVP_DigestUpdate(state_->digest, chunk.data(), chunk.size());
    sent_ += static_cast<std::int64_t>(length);
  }
  // doneSent_ takes the result of the send, so a refused "done" is tried again by a later pump()
  // and an accepted one is not repeated.
  if (!closed_ && sent_ == size_ && !doneSent_ && channel_) doneSent_ = channel_->sendText(R"({"type":"done"})");
}

bool LiveFileSender::channelClosed() const {
  return !channel_ || channel_->readyState() == media::DataChannelState::Closed;
}

std::string LiveFileSender::digest() const {
  // Finalising ends a hash context, so a copy is finalised and the running one can take more
  // bytes. The result is 32 raw bytes, not hex text.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, state_->digest);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(copy, bytes, &length);
  EVP_MD_CTX_free(copy);
  return std::string(reinterpret_cast<char*>(bytes), length);
}

void LiveFileSender::close() {
  if (closed_) return;
  // Set before the channel and connection are closed, so callbacks that closing triggers find the
  // sender stopped.
  closed_ = true;
  if (channel_) channel_->close();
  if (peer_) {
    auto closing = peer_->close();
    (void)closing;
  }
}

}  // namespace quatrima::test
