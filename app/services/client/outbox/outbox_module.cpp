/*
 * Accepts chat messages, stores them through queue_ and sends them one after another until the
 * server answers. startPump() runs a pass at once and keeps a timer for later ones; flushPending()
 * admits one pass at a time, runPass() picks the items that are due, and sendItem() seals, marks,
 * sends and waits. Answers come in through confirmQueued() and rejectQueued(), which change the
 * queue first and then wake the waiting send through acks_. Sign-out and disposal can happen
 * during any wait, so code after a wait checks the life token or the scope again.
 */
#include "app/services/client/outbox/outbox_module.h"

#include <exception>
#include <utility>

#include "app/models/text_units.h"

namespace quatrima {

namespace {

// The codes with which the server refuses a room message sealed under an outdated channel key;
// the message is sealed again with fresh keys, at most twice per pass.
bool isEpochCode(const std::optional<std::string>& code) {
  return code && (*code == "channel_epoch_conflict" || *code == "channel_epoch_stale" ||
                  *code == "channel_rotate_required");
}

std::int64_t wallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             qtk::Scheduler::current().wallNow().time_since_epoch())
      .count();
}

}  // namespace

OutboxModule::OutboxModule(ClientContext& context)
    : context_(context),
      queue_(context.life(), [&context] { return context.preferences(); }, [&context] { context.notify(); }) {}

std::optional<std::string> OutboxModule::scope() const {
  const auto& user = context_.state().user();
  if (!user) return std::nullopt;
  return outboxScopeKey(context_.serverUrl(), user->userId);
}

void OutboxModule::onSignedIn(const SignedIn&) { activate(); }

void OutboxModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
  // Errors that name no message are not about a queued one and are left alone here. The returned
  // future is not awaited; rejectQueued() handles a storage failure itself.
  if (error.clientMessageId) rejectQueued(*error.clientMessageId, error.messageOr("Mesaj gönderilemedi."), error.code);
}

// The account's queue stays stored; in memory it is forgotten and the pump stops.
void OutboxModule::onSessionEnded(SessionEndReason) {
  pumpTimer_.cancel();
  // A pass that is still running finds the scope key gone at its next check and ends.
  queue_.deactivate();
}

void OutboxModule::dispose() {
  pumpTimer_.cancel();
  // Every waiting send ends as not accepted; the stored queue stays for the next start.
  auto waiters = std::move(acks_);
  // The map is emptied before the waiters complete, so code resumed by a completion does not meet
  // a map that is being walked.
  acks_.clear();
  for (auto& [id, waiter] : waiters) {
    if (!waiter.isCompleted()) waiter.complete(OutboxAck{});
  }
}

qtk::Future<void> OutboxModule::activate() {
  const auto key = scope();
  if (!key) co_return;
  auto life = context_.life();
  try {
    auto loading = queue_.activate(*key);
    co_await loading;
    if (life->disposed) co_return;
    // A sign-out or a change of account during the load leaves another key or none; the pump then
    // stays off for this call.
    if (queue_.scopeKey() == key) startPump();
  } catch (const std::exception&) {
    if (!life->disposed) context_.setStatusMessage("Bekleyen mesajlar okunamadı. Mevcut metin korunuyor.");
  }
}

qtk::Future<bool> OutboxModule::queueChatMessage(nlohmann::json payload) {
  const auto key = scope();
  if (!key || !context_.capabilities().reliableMessages) {
    context_.setStatusMessage("Mesaj metni korundu. Güvenilir gönderim için sunucu güncellenmeli.");
    co_return false;
  }
  const auto content = payload.find("content");
  const std::string text =
      content != payload.end() && content->is_string() ? std::string(trimWhitespace(content->get<std::string>())) : "";
  // The trimmed text is measured, so spaces around a message of exactly 2000 units do not get it
  // refused, and a message of spaces alone counts as empty.
  if (text.empty() || utf16Length(text) > kMaxChatMessageUnits) {
    context_.setStatusMessage("Mesaj 1–2000 karakter olmalı.");
    co_return false;
  }
  auto life = context_.life();
  try {
    // Does nothing when the queue is already loaded; it covers a message written before the load
    // at sign-in has finished, or after that load failed.
    auto loading = queue_.activate(*key);
    co_await loading;
    if (life->disposed || queue_.scopeKey() != key) co_return false;
    payload["content"] = text;
    auto adding = queue_.enqueue(std::move(payload), wallNowMs());
    const bool queued = co_await adding;
    if (life->disposed) co_return false;
    if (!queued) {
      context_.setStatusMessage("Mesaj kaydedilemedi veya bekleyen mesaj sınırı doldu. Metin korundu.");
      co_return false;
    }
    startPump();
    co_return true;
  } catch (const std::exception&) {
  }
  if (!life->disposed) context_.setStatusMessage("Mesaj cihazda saklanamadı; metin korundu.");
  co_return false;
}

qtk::Future<void> OutboxModule::retryPendingMessage(std::string clientMessageId) {
  auto life = context_.life();
  try {
    auto retrying = queue_.retry(std::move(clientMessageId));
    co_await retrying;
  } catch (const std::exception&) {
    if (!life->disposed) context_.setStatusMessage("Yeniden deneme kaydedilemedi. Mesaj metni korunuyor.");
    co_return;
  }
  if (!life->disposed) startPump();
}

qtk::Future<void> OutboxModule::discardPendingMessage(std::string clientMessageId) {
  // Discarding is the same removal as an acknowledgement, including its result when storing fails:
  // the item stays, marked failed.
  return queue_.acknowledge(std::move(clientMessageId));
}

void OutboxModule::completeAck(const std::string& clientMessageId, OutboxAck ack) {
  const auto waiter = acks_.find(clientMessageId);
  if (waiter == acks_.end()) return;
  // The completer is copied out and its entry erased before completing, because the resumed
  // sendItem() erases or replaces the entry under the same id. An answer that comes after the wait
  // has ended finds no entry and is ignored.
  const qtk::Completer<OutboxAck> taken = waiter->second;
  acks_.erase(waiter);
  if (!taken.isCompleted()) taken.complete(std::move(ack));
}

qtk::Future<void> OutboxModule::confirmQueued(const std::string& clientMessageId) {
  // Copied because the parameter is a reference, which may no longer be valid when the coroutine
  // resumes.
  const std::string id = clientMessageId;
  auto life = context_.life();
  auto removing = queue_.acknowledge(id);
  co_await removing;
  if (life->disposed) co_return;
  // Completed only after the removal, so sendItem() no longer finds the item in flight and the
  // next pass cannot pick it up again.
  completeAck(id, OutboxAck{.accepted = true, .rejectCode = std::nullopt});
}

qtk::Future<void> OutboxModule::rejectQueued(const std::string& clientMessageId, const std::string& message,
                                             const std::string& code) {
  const std::string id = clientMessageId;
  const std::optional<std::string> rejectCode = code.empty() ? std::nullopt : std::optional<std::string>(code);
  // The item is not marked failed here, since sendItem() is about to seal it again. Without a
  // waiting send that allows this, the same code is a final refusal.
  if (isEpochCode(rejectCode) && epochRetryIds_.contains(id)) {
    // The running pass seals the message again with fresh keys.
    completeAck(id, OutboxAck{.accepted = false, .rejectCode = rejectCode});
    co_return;
  }
  auto life = context_.life();
  try {
    // The item is failed before the waiter wakes: sendItem() then sees the mark and does not call
    // timeout(), which would replace the server's message.
    auto failing = queue_.fail(id, message);
    co_await failing;
  } catch (const std::exception&) {
    if (!life->disposed) context_.setStatusMessage("Gönderilemeyen mesaj cihazda korunuyor.");
  }
  if (life->disposed) co_return;
  completeAck(id, OutboxAck{.accepted = false, .rejectCode = rejectCode});
}

void OutboxModule::startPump() {
  if (context_.disposed()) return;
  if (queue_.items().empty()) {
    pumpTimer_.cancel();
    return;
  }
  // The timer brings back items that wait for their retry time, a connection or an open room; the
  // direct call below spares a new message the first interval.
  if (!pumpTimer_.isActive()) pumpTimer_ = qtk::Timer::periodic(kPumpInterval, [this] { flushPending(); });
  flushPending();
}

bool OutboxModule::passEnds(const std::string& scope) const {
  return context_.disposed() || queue_.scopeKey() != scope || !context_.state().connected();
}

qtk::Future<void> OutboxModule::flushPending() {
  if (flushing_ || context_.disposed()) co_return;
  const auto key = scope();
  if (!context_.state().connected() || !key || !context_.capabilities().reliableMessages) co_return;
  if (queue_.scopeKey() != key) co_return;
  auto life = context_.life();
  // Set before the first wait, so a timer tick or a new message during a pass does not start a
  // second one that would send the same items.
  flushing_ = true;
  try {
    auto pass = runPass(*key);
    co_await pass;
  } catch (const std::exception& failure) {
    if (!life->disposed) context_.record("outbox", "Gönderim turu yarıda kaldı.", "warning", {{"error", failure.what()}});
  }
  if (life->disposed) co_return;
  // Reached after a failed pass too, so an error ends only this pass and the next tick can try
  // again.
  flushing_ = false;
  if (queue_.items().empty()) pumpTimer_.cancel();
}

qtk::Future<void> OutboxModule::runPass(std::string scope) {
  // The queue changes while the pass waits, so it walks a copy and looks each item up again by id.
  // Messages added meanwhile are left for a later pass.
  const std::vector<OutboxItem> snapshot = queue_.items();
  for (const OutboxItem& queued : snapshot) {
    if (passEnds(scope)) co_return;
    const std::string id = queued.clientMessageId();
    const OutboxItem* item = queue_.find(id);
    if (item == nullptr || item->failed || item->inFlight) continue;
    // An item that is not due is passed over and does not hold up those behind it, so a later
    // message can go out before an earlier one.
    if (item->nextAttemptAt > context_.scheduler().now()) continue;
    // Room messages go out only while their room is open; direct messages whatever is open.
    if (item->isRoomMessage() && std::optional<std::string>(item->roomId()) != context_.state().currentRoomId()) continue;
    // The limit is 7 days (7 × 86,400,000 ms): an item of exactly that age is still sent, one
    // millisecond more fails it.
    if (wallNowMs() - item->queuedAtMs() > kOutboxMaxAge.count()) {
      auto failing = queue_.fail(id, "Mesaj çok eski; metni kopyalayıp yeniden gönder.");
      co_await failing;
      continue;
    }
    auto sending = sendItem(scope, id);
    if (!co_await sending) co_return;
  }
}

// Sends one item and tells the pass whether to go on. The result is true when the item is settled
// or put off and the next may follow, false when the connection, the scope or the client is gone,
// or the send was refused locally. runPass() looks the item up just before, so it is present at
// the start.
qtk::Future<bool> OutboxModule::sendItem(std::string scope, std::string id) {
  auto life = context_.life();
  const OutboxItem* item = queue_.find(id);
  // Copied, since the queue may drop the item during a wait, and each new sealing has to start
  // from the original payload.
  const nlohmann::json payload = item->payload;
  const bool room = item->isRoomMessage();
  int reprepares = 0;
  bool refresh = false;
  bool goOn = false;
  std::exception_ptr failure;
  try {
    while (true) {
      if (passEnds(scope)) break;
      // Without an encryption module the payload goes out as it is; an empty value can come only
      // from prepareOutgoing().
      std::optional<nlohmann::json> prepared = payload;
      if (encryption_ != nullptr) {
        auto preparing = encryption_->prepareOutgoing(payload, refresh);
        prepared = co_await preparing;
        if (life->disposed || passEnds(scope)) break;
      }
      if (!prepared) {
        // A first "wait for keys" leaves the item untouched for a later pass.
        const OutboxItem* current = queue_.find(id);
        if (reprepares > 0 && current != nullptr && !current->failed) {
          auto delaying = queue_.timeout(id, context_.scheduler().now() + kRetryDelay);
          co_await delaying;
        }
        goOn = true;
        break;
      }
      // Sealing again belongs to the same attempt, so up to three sends count as one.
      if (reprepares == 0) {
        // The attempt is stored before the send it counts.
        auto starting = queue_.startSending(id);
        co_await starting;
        if (life->disposed || passEnds(scope)) break;
      }
      const qtk::Completer<OutboxAck> waiter;
      // Registered before the send, so that an answer finds its waiter however quickly it comes.
      acks_[id] = waiter;
      // Tells rejectQueued() whether one more sealing is left: yes on the first and second send,
      // no on the third, where the same refusal marks the item failed.
      if (room && reprepares < 2) {
        epochRetryIds_.insert(id);
      } else {
        epochRetryIds_.erase(id);
      }
      if (!context_.send(*prepared)) {
        epochRetryIds_.erase(id);
        acks_.erase(id);
        // Clears the in-flight mark and sets the retry time; the pass ends, as the following items
        // would go through the same connection.
        auto delaying = queue_.timeout(id, context_.scheduler().now() + kRetryDelay);
        co_await delaying;
        break;
      }
      OutboxAck ack;
      try {
        auto answered = qtk::withTimeout(waiter.future(), kAckWait);
        // When the wait runs out, ack keeps its defaults: not accepted and without a code, so the
        // item is put off below.
        ack = co_await answered;
      } catch (const qtk::TimeoutError&) {
      }
      if (life->disposed) co_return false;
      epochRetryIds_.erase(id);
      acks_.erase(id);
      if (queue_.scopeKey() != scope) break;
      if (ack.accepted) {
        goOn = true;
        break;
      }
      if (room && reprepares < 2 && isEpochCode(ack.rejectCode)) {
        ++reprepares;
        refresh = true;
        continue;
      }
      const OutboxItem* current = queue_.find(id);
      // An item the server refused is already failed and one that was removed is gone; only an
      // unanswered send still needs its retry time.
      if (current != nullptr && !current->failed) {
        auto delaying = queue_.timeout(id, context_.scheduler().now() + kRetryDelay);
        co_await delaying;
      }
      goOn = true;
      break;
    }
  } catch (const std::exception&) {
    // Kept for later because C++ does not allow co_await inside a catch block, and the release
    // below has to wait for storage before the error goes on to flushPending().
    failure = std::current_exception();
  }
  if (life->disposed) co_return false;
  // Still in flight here means no answer is awaited any more: a send that never went out (the
  // pass ended or its mark was not stored) or a re-seal cut short. Left so, no pass would send it.
  // Every re-seal follows a send that went out.
  auto releasing = queue_.releaseUnanswered(id, reprepares > 0);
  co_await releasing;
  if (failure) std::rethrow_exception(failure);
  co_return goOn;
}

}  // namespace quatrima
