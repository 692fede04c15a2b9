/*
 * Keeps one account's waiting messages in memory and writes the whole list to the preference store
 * as it changes. A change is queued on chain_, edits items_ and then waits for save() or
 * trySave(): the first fails its future, the second turns the failure into false so that the step
 * can undo its edit. deactivate() runs at once, outside the chain, so it can empty items_ while a
 * step is suspended. For that reason a resumed step checks the life token, and where it still
 * edits the list also generation_, and pointers into items_ hold only until the next wait.
 */
#include "app/services/client/outbox/message_outbox.h"

#include <stdexcept>
#include <utility>

#include "app/models/json_read.h"
#include "app/platform/preference_store.h"

namespace quatrima {

namespace {

constexpr const char* kScopeNotReady = "Gönderim kuyruğu hesabı hazır değil.";
constexpr const char* kNotStored = "Mesaj cihazda saklanamadı.";
constexpr const char* kAckNotStored = "Gönderim onayı cihazda saklanamadı.";
constexpr const char* kNoServerAck = "Sunucu onayı alınamadı. Metin cihazda korunuyor.";

// The stored value is the array itself; a text holding one (an older form) reads the same.
nlohmann::json storedArray(const std::optional<nlohmann::json>& value) {
  // No stored value reads as an empty queue, so an account's first activation is not an error.
  if (!value) return nlohmann::json::array();
  if (value->is_string()) {
    auto parsed = json_read::parseDepthLimited(value->get_ref<const std::string&>());
    if (!parsed) throw std::runtime_error("stored outbox is not JSON");
    return std::move(*parsed);
  }
  return *value;
}

}  // namespace

MessageOutbox::MessageOutbox(ClientLifeToken life, std::function<platform::PreferenceStore*()> store,
                             std::function<void()> changed)
    : life_(std::move(life)), store_(std::move(store)), changed_(std::move(changed)) {}

const OutboxItem* MessageOutbox::find(const std::string& clientMessageId) const {
  for (const OutboxItem& item : items_) {
    if (item.clientMessageId() == clientMessageId) return &item;
  }
  return nullptr;
}

OutboxItem* MessageOutbox::findItem(const std::string& clientMessageId) {
  // The cast only removes the const added for the shared lookup; items_ itself is not const here.
  return const_cast<OutboxItem*>(std::as_const(*this).find(clientMessageId));
}

void MessageOutbox::changed() const {
  if (!life_->disposed) changed_();
}

qtk::Future<void> MessageOutbox::save() {
  // As this is a coroutine, the throw reaches the caller through the returned future, when it is
  // awaited.
  if (!scopeKey_) throw std::runtime_error(kScopeNotReady);
  platform::PreferenceStore* store = store_();
  if (store == nullptr) throw std::runtime_error(kNotStored);
  // The array is built in full before the wait, so a deactivate() during the flush cannot change
  // what is written or under which key.
  nlohmann::json stored = nlohmann::json::array();
  for (const OutboxItem& item : items_) stored.push_back(item.toStored());
  store->set(*scopeKey_, std::move(stored));
  auto flushing = store->flush();
  try {
    co_await flushing;
  } catch (...) {
    // Whatever the flush reports is replaced by one text, so callers deal with a single kind of
    // storage failure.
    throw std::runtime_error(kNotStored);
  }
}

qtk::Future<bool> MessageOutbox::trySave() {
  try {
    auto saving = save();
    co_await saving;
  } catch (const std::exception&) {
    co_return false;
  }
  co_return true;
}

qtk::Future<void> MessageOutbox::activate(std::string key) {
  // Taken when activate() is called, not when the step runs: a deactivate() that comes while the
  // step still waits in the chain raises generation_, and the step then loads nothing.
  const std::uint64_t generation = generation_;
  return chain_.enqueue([this, key = std::move(key), generation]() -> qtk::Future<void> {
    if (generation_ != generation || scopeKey_ == key) return qtk::Future<void>::ready();
    platform::PreferenceStore* store = store_();
    if (store == nullptr) throw std::runtime_error(kNotStored);
    // The key is set before reading, so a stored value that cannot be read still leaves the
    // account active with an empty queue, and new messages can be added.
    scopeKey_ = key;
    items_.clear();
    // A malformed entry loads nothing more; what was read stays.
    try {
      items_ = readStoredOutbox(storedArray(store->get(key)));
    } catch (const std::exception&) {
    }
    changed();
    return qtk::Future<void>::ready();
  });
}

qtk::Future<bool> MessageOutbox::enqueue(nlohmann::json payload, std::int64_t nowMs) {
  return chain_.enqueue([this, life = life_, payload = std::move(payload), nowMs]() -> qtk::Future<bool> {
    // Checked inside the step, after earlier changes have finished, so several adds in a row
    // cannot pass the limit together: with 99 items the first gets in and the second is refused.
    if (!scopeKey_ || items_.size() >= kOutboxCapacity) co_return false;
    // Taken inside the step, unlike in activate(): it only has to reveal a deactivate() during the
    // storing below.
    const std::uint64_t generation = generation_;
    OutboxItem item;
    item.payload = payload;
    // The id is made before the item joins the list, so a failing random source leaves the queue
    // as it was.
    const std::string id = newClientMessageId();
    item.payload["clientMessageId"] = id;
    item.payload["queuedAt"] = nowMs;
    items_.push_back(std::move(item));
    auto storing = trySave();
    const bool stored = co_await storing;
    // After a deactivate() items_ no longer holds this item, and it may already belong to another
    // account, so it is left alone.
    if (life->disposed || generation_ != generation) co_return false;
    if (!stored) {
      // Removed by id, so that memory matches what the caller is told: false means nothing was
      // queued.
      std::erase_if(items_, [&id](const OutboxItem& queued) { return queued.clientMessageId() == id; });
      co_return false;
    }
    changed();
    co_return true;
  });
}

qtk::Future<void> MessageOutbox::startSending(std::string clientMessageId) {
  return chain_.enqueue([this, life = life_, id = std::move(clientMessageId)]() -> qtk::Future<void> {
    OutboxItem* item = findItem(id);
    // The sender must not go on without a stored mark, so a missing item is an error here, while
    // the other steps simply return.
    if (item == nullptr) throw std::runtime_error(kNotStored);
    item->inFlight = true;
    ++item->attempts;
    // If storing fails, the mark and the raised count stay in memory; releaseUnanswered() takes
    // them back.
    auto saving = save();
    co_await saving;
    if (!life->disposed) changed();
  });
}

qtk::Future<void> MessageOutbox::releaseUnanswered(std::string clientMessageId, bool wentOut) {
  return chain_.enqueue([this, life = life_, id = std::move(clientMessageId), wentOut]() -> qtk::Future<void> {
    OutboxItem* item = findItem(id);
    if (item == nullptr || !item->inFlight) co_return;
    item->inFlight = false;
    // Takes back the one attempt startSending() added, for example from 1 to 0, and does not go
    // below zero.
    if (!wentOut) item->attempts = std::max(0, item->attempts - 1);
    changed();
    // The mark may have been stored: the count is put right now, or with the next change.
    if (!wentOut) {
      auto storing = trySave();
      co_await storing;
    }
  });
}

qtk::Future<void> MessageOutbox::acknowledge(std::string clientMessageId) {
  return chain_.enqueue([this, life = life_, id = std::move(clientMessageId)]() -> qtk::Future<void> {
    const auto position = std::find_if(items_.begin(), items_.end(),
                                       [&id](const OutboxItem& item) { return item.clientMessageId() == id; });
    // An unknown id changes nothing, so a repeated acknowledgement is harmless.
    if (position == items_.end()) co_return;
    const std::uint64_t generation = generation_;
    // The place is remembered so that a failed removal can restore the order: item 2 of five goes
    // back between items 1 and 3.
    const auto index = position - items_.begin();
    OutboxItem removed = std::move(*position);
    items_.erase(position);
    auto storing = trySave();
    const bool stored = co_await storing;
    if (life->disposed || generation_ != generation) co_return;
    if (!stored) {
      // Kept, so the text is not lost; the user can discard it once storing works again.
      removed.inFlight = false;
      // Marked failed because the pump skips failed items; otherwise a message that was already
      // acknowledged would be sent again.
      removed.failed = true;
      removed.error = kAckNotStored;
      items_.insert(items_.begin() + std::min<std::ptrdiff_t>(index, std::ssize(items_)), std::move(removed));
    }
    changed();
  });
}

qtk::Future<void> MessageOutbox::fail(std::string clientMessageId, std::string error) {
  return chain_.enqueue([this, life = life_, id = std::move(clientMessageId), error = std::move(error)]() -> qtk::Future<void> {
    OutboxItem* item = findItem(id);
    if (item == nullptr) co_return;
    item->inFlight = false;
    // Set before storing, so the item counts as failed in memory even when save() fails and the
    // caller gets the error.
    item->failed = true;
    item->error = error;
    auto saving = save();
    co_await saving;
    if (!life->disposed) changed();
  });
}

qtk::Future<void> MessageOutbox::timeout(std::string clientMessageId, std::chrono::steady_clock::time_point retryAt) {
  return chain_.enqueue([this, life = life_, id = std::move(clientMessageId), retryAt]() -> qtk::Future<void> {
    OutboxItem* item = findItem(id);
    if (item == nullptr) co_return;
    item->inFlight = false;
    // startSending() has already counted this send: timeouts after attempts 1 and 2 leave the item
    // due again, the one after attempt 3 marks it failed.
    if (item->attempts >= kOutboxMaxAttempts) item->failed = true;
    item->error = kNoServerAck;
    item->nextAttemptAt = retryAt;
    auto saving = save();
    co_await saving;
    if (!life->disposed) changed();
  });
}

qtk::Future<void> MessageOutbox::retry(std::string clientMessageId) {
  return chain_.enqueue([this, life = life_, id = std::move(clientMessageId)]() -> qtk::Future<void> {
    OutboxItem* item = findItem(id);
    if (item == nullptr) co_return;
    item->failed = false;
    item->inFlight = false;
    item->error.clear();
    item->attempts = 0;
    // The clock's epoch lies before any current time, so the next pass takes the item without a
    // delay.
    item->nextAttemptAt = {};
    auto saving = save();
    co_await saving;
    if (!life->disposed) changed();
  });
}

void MessageOutbox::deactivate() {
  // Raised first of all: a load still queued and an add or removal waiting for storage compare
  // this number and then back off.
  ++generation_;
  scopeKey_.reset();
  items_.clear();
  changed();
}

}  // namespace quatrima
