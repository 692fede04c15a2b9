/*
 * Takes in files from other clients, from the waiting offer to the file on disk. An accepted offer
 * becomes a session, whose peer connection is set up through relayed signals; the sender's data
 * channel then fills a queue that one coroutine drains to disk, answering with credits. Sessions
 * live in a map by transfer id, and dispose is where each of them ends. Coroutines can outlast a
 * session or this object, so after a wait they look at the life token or the session's closed flag
 * before going on.
 */
#include "app/services/client/files/live_file_sessions.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/models/friend_info.h"
#include "app/models/json_read.h"
#include "app/models/state_error.h"
#include "app/services/client/files/file_batch.h"
#include "app/services/client/files/live_file_flow.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Texts shown to the user through the message of a transfer event; kPreparePrefix is completed
// with the reason of the failure.
constexpr const char* kOffered = "Canlı dosya aktarımı isteği geldi.";
constexpr const char* kConnecting = "Doğrudan bağlantı kuruluyor.";
constexpr const char* kConnected = "Doğrudan bağlantı kuruldu.";
constexpr const char* kCompleted = "Dosya canlı olarak alındı.";
constexpr const char* kCancelledHere = "Dosya aktarımı iptal edildi.";
constexpr const char* kCancelledThere = "Karşı taraf aktarımı iptal etti.";
constexpr const char* kPreparePrefix = "Dosya hazırlanamadı: ";
constexpr const char* kConnectionLost = "Canlı aktarım bağlantısı kesildi.";
constexpr const char* kNotConnected = "Canlı aktarım bağlantısı kurulamadı.";
constexpr const char* kRateLimit = "Aktarım alıcı hız sınırını aştı.";
constexpr const char* kWriteFailed = "Dosya yazılamadı. Depolama alanını ve dosya erişimini kontrol et.";
constexpr const char* kSizeMismatch = "Dosya boyutu doğrulanamadı.";
constexpr const char* kIncomplete = "Dosya eksik aktarıldı.";
constexpr const char* kNoEngine = "Bu kurulumda canlı aktarım kullanılamıyor.";
// Remote candidates kept while the description is awaited; a sender trickles a handful.
constexpr std::size_t kMaxPendingCandidates = 256;

// A write may take only part of the buffer, so each round resumes at the first unwritten byte. An
// interrupted call is repeated, another failure throws, and empty input makes no call at all.
void writeAll(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
}

// Gives nothing only when the candidate object is absent or not an object. A missing or unusable
// line index leaves that field unset and keeps the candidate.
std::optional<media::IceCandidate> candidateFrom(const json& data) {
  const json* raw = json_read::firstPresent(data, {"candidate"});
  if (raw == nullptr || !raw->is_object()) return std::nullopt;
  media::IceCandidate candidate;
  candidate.candidate = json_read::readText(*raw, {"candidate"});
  candidate.sdpMid = json_read::readOptionalText(*raw, {"sdpMid"});
  if (const json* index = json_read::firstPresent(*raw, {"sdpMLineIndex"})) {
    // Bounds the number before it is narrowed to int: 0 to 1023 are kept, while 1024 or -1 leaves
    // the index unset.
    if (std::optional<std::int64_t> whole = json_read::parseWhole(json_read::textForm(*index));
        whole && *whole >= 0 && *whole < 1024) {
      candidate.sdpMLineIndex = static_cast<int>(*whole);
    }
  }
  return candidate;
}

}  // namespace

// State of one accepted transfer. The map and running coroutines own it through shared pointers;
// peer, channel and timer callbacks hold weak ones, because the session owns those objects and
// strong references would form a cycle.
struct LiveFileSessions::Session {
  std::string transferId;
  std::string peerClientId;
  std::string fileName;
  std::string peerName;
  std::int64_t size = 0;
  std::shared_ptr<ReservedDownload> file;
  std::shared_ptr<media::PeerConnection> peer;
  std::shared_ptr<media::DataChannel> channel;
  // Becomes true once the remote description is set; until then arriving candidates wait in
  // pendingCandidates.
  bool remoteApplied = false;
  std::vector<media::IceCandidate> pendingCandidates;
  // Data-channel messages not yet handled; the counters include the one being handled.
  std::deque<media::DataChannelMessage> queue;
  std::size_t queuedBytes = 0;
  std::size_t queuedMessages = 0;
  // True while drainMessages runs, so that a second run never starts beside it and chunks reach
  // the file in order.
  bool draining = false;
  // A chunk is being written on the file pool: the file is closed only after it returns.
  bool writing = false;
  // Left by dispose for handleChunk when a write is still running: whether the file is deleted or
  // just closed afterwards.
  bool deleteWhenDone = false;
  // Bytes already written to disk; data still waiting in the queue is not counted.
  std::int64_t received = 0;
  // The value of received at the last credit sent after a write. The opening credit is not
  // recorded here or in lastCreditAt.
  std::int64_t creditedBytes = 0;
  std::optional<Clock::time_point> lastProgressAt;
  std::optional<Clock::time_point> lastCreditAt;
  bool connected = false;
  // Set once, by dispose, and not cleared again. Callbacks and resumed coroutines check it before
  // they act on the session.
  bool closed = false;
  qtk::Timer connectLimit;
  qtk::Timer disconnectGrace;
};

LiveFileSessions::LiveFileSessions(ClientContext& context, Ports ports) : context_(context), ports_(std::move(ports)) {}

// Callbacks of the peer and channel capture a plain this. Disposing the sessions sets the closed
// flag that those callbacks check, and cancels the timers.
LiveFileSessions::~LiveFileSessions() { closeAll(); }

// ---- Offers ----------------------------------------------------------------------------------

void LiveFileSessions::receiveLiveFileOffer(const json& frame) {
  std::optional<LiveFileOffer> offer = LiveFileOffer::fromFrame(frame);
  if (!offer) return;
  // The sender gets the same answer as when the user declines. An offer without a user id skips
  // the block check.
  if (!offer->fromUserId.empty() && isBlocked(context_.state().friends(), offer->fromUserId)) {
    context_.record("files", "dropped a file offer of a blocked user", "info", {{"transferId", offer->transferId}});
    refuse(*offer);
    return;
  }
  // An offer repeated under the same id replaces the waiting one and goes to the back, so it then
  // counts as the newest.
  removePending(offer->transferId);
  pending_.push_back(*offer);
  if (pending_.size() > kMaxPendingOffers) {
    // A flood would otherwise become a row of prompts: the oldest unanswered offer gives way.
    const LiveFileOffer oldest = pending_.front();
    // The oldest offer was copied first, since this erase destroys the element that the log entry
    // and the refusal still need.
    pending_.erase(pending_.begin());
    context_.record("files", "dropped the oldest waiting file offer", "warning",
                    {{"transferId", oldest.transferId}, {"waiting", kMaxPendingOffers}});
    refuse(oldest);
  }
  LiveFileTransferEvent event;
  event.transferId = offer->transferId;
  event.stage = LiveFileTransferStage::offered;
  event.fileName = offer->fileName;
  event.peerName = offer->fromName;
  event.total = offer->size;
  // The event gets its own copy, which stays valid after the waiting entry is removed.
  event.offer = std::make_shared<const LiveFileOffer>(*offer);
  event.message = kOffered;
  ports_.emit(std::move(event));
}

void LiveFileSessions::removePending(const std::string& transferId) {
  std::erase_if(pending_, [&](const LiveFileOffer& offer) { return offer.transferId == transferId; });
}

// Takes the offer off the waiting list without sending the other side an answer.
void LiveFileSessions::acknowledge(const std::string& transferId) { removePending(transferId); }

// Only sends the answer; taking the offer out of pending_ is up to the caller.
void LiveFileSessions::refuse(const LiveFileOffer& offer) {
  context_.send({{"type", "fileOfferResponse"},
                 {"transferId", offer.transferId},
                 {"targetClientId", offer.fromClientId},
                 {"accepted", false}});
}

void LiveFileSessions::reject(const LiveFileOffer& offer) {
  removePending(offer.transferId);
  refuse(offer);
}

qtk::Future<void> LiveFileSessions::accept(LiveFileOffer offer, std::shared_ptr<ReservedDownload> file) {
  removePending(offer.transferId);
  if (sessions_.contains(offer.transferId)) {
    // Already being received: the second reservation is not needed.
    if (file) file->discard();
    co_return;
  }
  auto session = std::make_shared<Session>();
  session->transferId = offer.transferId;
  session->peerClientId = offer.fromClientId;
  session->fileName = offer.fileName;
  session->peerName = offer.fromName;
  session->size = offer.size;
  session->file = std::move(file);
  // Entered before the first wait, so a second accept of this id finds it and a cancel that comes
  // during the refresh can end it.
  sessions_[offer.transferId] = session;

  const ClientLifeToken life = context_.life();
  std::exception_ptr failed;
  try {
    // Checked inside the try, so that a missing or closed file takes the same path as other
    // preparation failures: a failed event, a cancel to the sender and a failed future.
    if (!session->file || session->file->descriptor() < 0) throw StateError("İndirme dosyası açık değil.");
    if (!engine_) throw StateError(kNoEngine);
    auto refreshing = ports_.ensureFreshIceServers ? ports_.ensureFreshIceServers() : qtk::Future<void>::ready();
    co_await refreshing;
    // A cancel during the refresh has already disposed of the session and its file, so no peer may
    // be created for it any more.
    if (life->disposed || session->closed) co_return;
    preparePeer(session);
    // The acceptance goes out only after the peer exists with its callbacks set.
    // receiveLiveFileSignal drops signals for a session without a peer, so a quick reply to an
    // earlier acceptance would be lost.
    context_.send({{"type", "fileOfferResponse"},
                   {"transferId", session->transferId},
                   {"targetClientId", session->peerClientId},
                   {"accepted", true}});
    emit(*session, LiveFileTransferStage::connecting, kConnecting);
    // A sender that never answers would otherwise hold the file and the prompt forever.
    std::weak_ptr<Session> weak = session;
    // The timer is stored in the session, so it holds only a weak reference; a strong one would
    // keep the session alive through its own member.
    session->connectLimit = qtk::Timer::oneShot(kConnectLimit, [this, weak] {
      if (auto held = weak.lock(); held && !held->connected) fail(held, kNotConnected);
    });
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    // With the client gone, members of this object may no longer be used, so the error is passed
    // on without fail.
    if (life->disposed) std::rethrow_exception(failed);
    // fail does nothing if the session has already ended, for instance by a cancel, but the caller
    // still gets the exception below.
    fail(session, kPreparePrefix + failureText(failed));
    std::rethrow_exception(failed);
  }
}

// ---- The connection --------------------------------------------------------------------------

void LiveFileSessions::preparePeer(const SessionPtr& session) {
  media::PeerConfiguration configuration;
  for (const json& server : context_.state().iceServers()) configuration.iceServers.push_back(server);
  session->peer = engine_->createPeerConnection(std::move(configuration));
  std::weak_ptr<Session> weak = session;
  media::PeerConnectionCallbacks callbacks;
  callbacks.onIceCandidate = [this, weak](const std::optional<media::IceCandidate>& candidate) {
    auto held = weak.lock();
    // An absent or empty candidate marks the end of gathering and is not passed on to the sender.
    if (!held || held->closed || !candidate || candidate->candidate.empty()) return;
    json wire{{"candidate", candidate->candidate}};
    // Missing fields are sent as explicit nulls, so the wire object has the same three keys each
    // time.
    wire["sdpMid"] = candidate->sdpMid ? json(*candidate->sdpMid) : json(nullptr);
    wire["sdpMLineIndex"] = candidate->sdpMLineIndex ? json(*candidate->sdpMLineIndex) : json(nullptr);
    sendSignal(*held, {{"candidate", wire}});
  };
  callbacks.onConnectionStateChange = [this, weak](media::PeerConnectionState state) {
    if (auto held = weak.lock(); held && !held->closed) onConnectionState(held, state);
  };
  callbacks.onDataChannel = [this, weak](std::shared_ptr<media::DataChannel> channel) {
    auto held = weak.lock();
    // Also closes a channel that arrives for an ended session. A second report of the channel
    // already bound leaves it open.
    if (!held || held->closed || held->channel) {
      // One channel carries the file; anything more is not listened to.
      if (channel && held && held->channel != channel) channel->close();
      return;
    }
    bindChannel(held, std::move(channel));
  };
  session->peer->setCallbacks(std::move(callbacks));
}

void LiveFileSessions::onConnectionState(const SessionPtr& session, media::PeerConnectionState state) {
  switch (state) {
    case media::PeerConnectionState::Connected:
      // The connection came back within the grace period, so the pending failure is called off.
      // This must precede the early return below, which is taken on a reconnect.
      session->disconnectGrace.cancel();
      if (session->connected) return;
      // Stays true through later losses: the connected event is emitted once, and the connect
      // limit no longer applies.
      session->connected = true;
      session->connectLimit.cancel();
      emit(*session, LiveFileTransferStage::connecting, kConnected);
      return;
    case media::PeerConnectionState::Failed:
      fail(session, kConnectionLost);
      return;
    case media::PeerConnectionState::Disconnected: {
      // ICE reports a short loss as "disconnected" and may come back by itself.
      if (session->disconnectGrace.isActive()) return;
      std::weak_ptr<Session> weak = session;
      session->disconnectGrace = qtk::Timer::oneShot(kDisconnectGrace, [this, weak] {
        if (auto held = weak.lock()) fail(held, kConnectionLost);
      });
      return;
    }
    default:
      return;
  }
}

void LiveFileSessions::receiveLiveFileSignal(const json& frame) {
  const auto found = sessions_.find(json_read::readText(frame, {"transferId"}));
  // Signals for an unknown or ended transfer, or for one whose peer is not created yet, are
  // ignored.
  if (found == sessions_.end() || found->second->closed || !found->second->peer) return;
  const json* data = json_read::firstPresent(frame, {"data"});
  if (data == nullptr || !data->is_object()) return;
  // The session and the data are passed by value, because the frame may be gone by the time the
  // coroutine resumes.
  auto applying = applySignal(found->second, *data);
  (void)applying;
}

// Handles one kind of signal per call: if a description is there, a candidate in the same data is
// not looked at.
qtk::Future<void> LiveFileSessions::applySignal(SessionPtr session, json data) {
  const ClientLifeToken life = context_.life();
  const json* description = json_read::firstPresent(data, {"description"});
  if (description != nullptr && description->is_object()) {
    media::SessionDescription remote{json_read::readText(*description, {"type"}), json_read::readText(*description, {"sdp"})};
    try {
      auto setting = session->peer->setRemoteDescription(remote);
      co_await setting;
      if (life->disposed || session->closed) co_return;
      // Set before the waiting candidates are added, so those arriving during the loop below go
      // straight to the peer and the list does not grow any more.
      session->remoteApplied = true;
      while (!session->pendingCandidates.empty()) {
        const media::IceCandidate candidate = session->pendingCandidates.front();
        // Taken off the list before the wait, so that another description handled meanwhile cannot
        // add the same candidate again.
        session->pendingCandidates.erase(session->pendingCandidates.begin());
        auto adding = session->peer->addIceCandidate(candidate);
        // Caught here, because the outer handler would end the whole transfer over a single
        // refused candidate while others may still connect.
        try {
          co_await adding;
        } catch (const std::exception& error) {
          context_.record("files", "a file transfer candidate was refused", "info", {{"error", error.what()}});
        }
        if (life->disposed || session->closed) co_return;
      }
      // Only an offer is answered; another description type is just applied.
      if (remote.type == "offer") {
        auto answering = session->peer->createAnswer();
        const media::SessionDescription answer = co_await answering;
        if (life->disposed || session->closed) co_return;
        // The answer is sent only once it is in force locally; if setting it fails, the sender
        // gets a cancel through fail instead.
        auto applying = session->peer->setLocalDescription(answer);
        co_await applying;
        if (life->disposed || session->closed) co_return;
        sendSignal(*session, {{"description", {{"sdp", answer.sdp}, {"type", answer.type}}}});
      }
    } catch (const std::exception& error) {
      if (life->disposed || session->closed) co_return;
      context_.record("files", "a file transfer description failed", "warning", {{"error", error.what()}});
      fail(session, kNotConnected);
    }
    co_return;
  }
  std::optional<media::IceCandidate> candidate = candidateFrom(data);
  if (!candidate) co_return;  // {"complete": true} and the like concern a sending side only
  // A peer connection cannot take candidates before its remote description, so early ones are kept
  // in order. Past 256 they are dropped without an error.
  if (!session->remoteApplied) {
    if (session->pendingCandidates.size() < kMaxPendingCandidates) session->pendingCandidates.push_back(*candidate);
    co_return;
  }
  auto adding = session->peer->addIceCandidate(*candidate);
  try {
    co_await adding;
  } catch (const std::exception& error) {
    if (!life->disposed) context_.record("files", "a file transfer candidate was refused", "info", {{"error", error.what()}});
  }
}

// ---- The data channel ------------------------------------------------------------------------

void LiveFileSessions::bindChannel(const SessionPtr& session, std::shared_ptr<media::DataChannel> channel) {
  session->channel = std::move(channel);
  session->channel->setBufferedAmountLowThreshold(static_cast<std::uint64_t>(live_file::kWindowBytes));
  std::weak_ptr<Session> weak = session;
  media::DataChannelCallbacks callbacks;
  // The opening credit tells the sender its window before any data has come. It leaves the credit
  // bookkeeping alone, so the first written chunk triggers another credit.
  callbacks.onOpen = [weak] {
    auto held = weak.lock();
    if (held && !held->closed && held->channel) held->channel->sendText(live_file::creditMessage(0));
  };
  callbacks.onMessage = [this, weak](const media::DataChannelMessage& message) {
    if (auto held = weak.lock(); held && !held->closed) onMessage(held, message);
  };
  session->channel->setCallbacks(std::move(callbacks));
}

void LiveFileSessions::onMessage(const SessionPtr& session, const media::DataChannelMessage& message) {
  const std::size_t length = message.data.size();
  // A refused message ends the transfer, since skipping it would leave a hole in the file. With
  // 65,536-byte chunks a full window of 524,288 bytes is 8 messages, well within both queue
  // limits.
  if (!live_file::admits(length, !message.binary, session->queuedBytes, session->queuedMessages)) {
    fail(session, kRateLimit);
    return;
  }
  // Raised here and lowered in drainMessages only after handling, so a chunk being written still
  // counts against the limits.
  session->queuedBytes += length;
  ++session->queuedMessages;
  session->queue.push_back(message);
  // A drain that is already running picks the new message up on its next round.
  if (!session->draining) {
    auto draining = drainMessages(session);
    (void)draining;
  }
}

// Waits for each message to be handled before taking the next. Chunks are therefore written in
// arrival order, and a "done" is judged only after the chunks before it are on disk.
qtk::Future<void> LiveFileSessions::drainMessages(SessionPtr session) {
  session->draining = true;
  while (!session->closed && !session->queue.empty()) {
    // Moved out and popped before the wait, because dispose may clear the queue while the chunk is
    // being written.
    media::DataChannelMessage message = std::move(session->queue.front());
    session->queue.pop_front();
    // Read before the data is moved away below; afterwards the size could no longer be relied on
    // to restore the counter.
    const std::size_t length = message.data.size();
    bool failed = false;
    try {
      if (message.binary) {
        auto handling = handleChunk(session, std::move(message.data));
        co_await handling;
      } else {
        handleText(session, message.data);
      }
    } catch (...) {
      failed = true;
    }
    session->queuedBytes -= length;
    --session->queuedMessages;
    // Covers whatever a handler threw, a credit that could not be sent included. If the session
    // has ended meanwhile, fail does nothing.
    if (failed) fail(session, kWriteFailed);
  }
  session->draining = false;
}

qtk::Future<void> LiveFileSessions::handleChunk(SessionPtr session, std::string bytes) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  // Checked before writing, so the file never grows past the offered size. With size 100,000 and
  // 65,536 received, another 65,536 would make 131,072 and fails the transfer.
  if (session->received + length > session->size) {
    fail(session, kSizeMismatch);
    co_return;
  }
  // Tells dispose to leave the file alone: closing it now would pull the descriptor from under the
  // worker, and its number could be reused for another file.
  session->writing = true;
  // The worker also holds the file object, whose destructor closes the descriptor, so it stays
  // open for the whole write.
  auto writing = qtk::runOnFileWorker([file = session->file, descriptor = session->file->descriptor(),
                                       bytes = std::move(bytes)] { writeAll(descriptor, bytes); });
  std::exception_ptr failed;
  try {
    co_await writing;
  } catch (...) {
    failed = std::current_exception();
  }
  // Cleared before an error is rethrown. Otherwise the dispose that follows would leave the file
  // to a write that has already returned, and the partial file would stay.
  session->writing = false;
  if (session->closed) {
    // Ended while the chunk was written: the file is let go of only now.
    if (session->deleteWhenDone) {
      session->file->discard();
    } else {
      session->file->close();
    }
    co_return;
  }
  if (failed) std::rethrow_exception(failed);
  // Counted only after the write succeeded, so credits and progress never report bytes that are
  // still in memory.
  session->received += length;
  const Clock::time_point now = context_.scheduler().now();
  // With 65,536-byte chunks the first one is credited at once, at 65,536. The next credit is due
  // at 196,608, two chunks later, or earlier once two seconds have passed.
  if (live_file::creditDue(session->received, session->creditedBytes, now, session->lastCreditAt)) {
    if (!session->channel || !session->channel->sendText(live_file::creditMessage(session->received))) {
      throw std::runtime_error("credit not sent");
    }
    session->creditedBytes = session->received;
    session->lastCreditAt = now;
  }
  if (live_file::progressDue(session->received, session->size, now, session->lastProgressAt)) {
    session->lastProgressAt = now;
    emit(*session, LiveFileTransferStage::transferring, "");
  }
}

void LiveFileSessions::handleText(const SessionPtr& session, const std::string& text) {
  const std::optional<json> value = json_read::parseDepthLimited(text);
  // Text that is not a JSON object of type "done" is ignored and does not end the transfer.
  if (!value || !value->is_object() || json_read::readText(*value, {"type"}) != "done") return;
  if (session->received != session->size) {
    fail(session, kIncomplete);
    return;
  }
  // Closed before the completed event gives out the path, so a listener finds the file finished.
  // The second close, in dispose, does nothing.
  session->file->close();
  sendSignal(*session, {{"complete", true}});
  emit(*session, LiveFileTransferStage::completed, kCompleted, session->file->path());
  dispose(session, false);
}

// ---- Ends ------------------------------------------------------------------------------------

bool LiveFileSessions::cancel(const std::string& transferId) {
  // Looks only at accepted transfers; an offer still waiting for an answer gives false.
  const auto found = sessions_.find(transferId);
  if (found == sessions_.end()) return false;
  // A pointer of its own, because dispose erases the map entry that found refers to.
  const SessionPtr session = found->second;
  context_.send({{"type", "fileTransferCancel"}, {"transferId", transferId}});
  emit(*session, LiveFileTransferStage::cancelled, kCancelledHere);
  dispose(session, true);
  return true;
}

void LiveFileSessions::receiveLiveFileCancelled(const json& frame) {
  const std::string transferId = json_read::readText(frame, {"transferId"});
  // A withdrawn offer that was not accepted just leaves the list; no event is emitted for it.
  removePending(transferId);
  const auto found = sessions_.find(transferId);
  if (found == sessions_.end()) return;
  const SessionPtr session = found->second;
  emit(*session, LiveFileTransferStage::cancelled, kCancelledThere);
  dispose(session, true);
}

// Only the first ending counts: once the session is closed, later failures send neither an event
// nor a cancel.
void LiveFileSessions::fail(const SessionPtr& session, const std::string& message) {
  if (session->closed) return;
  emit(*session, LiveFileTransferStage::failed, message);
  context_.send({{"type", "fileTransferCancel"}, {"transferId", session->transferId}});
  dispose(session, true);
}

// Common end of finished, failed and cancelled sessions. It may be called again without effect,
// and it sends no event or message itself, so callers do that first.
void LiveFileSessions::dispose(const SessionPtr& session, bool deletePartial) {
  if (session->closed) return;
  // Set before anything is closed, so a callback triggered by the closing below finds the session
  // ended and does not start another ending.
  session->closed = true;
  session->connectLimit.cancel();
  session->disconnectGrace.cancel();
  // Removes the entry only if it is this very session, not another one under the same id.
  if (const auto found = sessions_.find(session->transferId); found != sessions_.end() && found->second == session) {
    sessions_.erase(found);
  }
  session->queue.clear();
  if (session->file) {
    // While a chunk is being written only the wish is noted; handleChunk closes or deletes the
    // file when the worker returns.
    if (session->writing) {
      session->deleteWhenDone = deletePartial;
    } else if (deletePartial) {
      session->file->discard();
    } else {
      session->file->close();
    }
  }
  if (session->channel) session->channel->close();
  if (session->peer) {
    auto closing = session->peer->close();
    (void)closing;
  }
}

void LiveFileSessions::closeAll() {
  // Works on a copy, because dispose erases from sessions_ and would invalidate the loop. The copy
  // also keeps each session alive during its own dispose.
  const auto sessions = sessions_;
  for (const auto& [id, session] : sessions) dispose(session, true);
}

// ---- Output ----------------------------------------------------------------------------------

void LiveFileSessions::sendSignal(const Session& session, json data) {
  context_.send({{"type", "fileSignal"},
                 {"transferId", session.transferId},
                 {"targetClientId", session.peerClientId},
                 {"data", std::move(data)}});
}

void LiveFileSessions::emit(const Session& session, LiveFileTransferStage stage, std::string message,
                            std::optional<std::string> savedPath) {
  LiveFileTransferEvent event;
  event.transferId = session.transferId;
  event.stage = stage;
  event.fileName = session.fileName;
  event.peerName = session.peerName;
  event.received = stage == LiveFileTransferStage::completed ? session.size : session.received;
  event.total = session.size;
  event.message = std::move(message);
  event.savedPath = std::move(savedPath);
  if (ports_.emit) ports_.emit(std::move(event));
}

}  // namespace quatrima
