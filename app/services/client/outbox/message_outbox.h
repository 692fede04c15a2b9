// The queue of the outbox and its stored copy.
//
// Every change runs as one step of a serial chain, and each step stores the whole queue before
// it completes, so a send that follows a change never goes out before the change is stored, and
// a load, an add, an acknowledgement and a failure never interleave their writes. The queue
// belongs to one account at a time (its scope key); switching accounts leaves the old queue
// stored and untouched.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/client/core/client_context.h"
#include "app/services/client/outbox/outbox_item.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"

namespace quatrima {

namespace platform {
class PreferenceStore;
}

class MessageOutbox {
 public:
  // `store` gives the preferences (none before they were opened); `changed` tells the screens.
  MessageOutbox(ClientLifeToken life, std::function<platform::PreferenceStore*()> store,
                std::function<void()> changed);

  const std::vector<OutboxItem>& items() const { return items_; }
  const std::optional<std::string>& scopeKey() const { return scopeKey_; }
  const OutboxItem* find(const std::string& clientMessageId) const;

  // Loads the queue stored under `key` unless it is already the loaded one; dropped when a
  // deactivate came in between.
  qtk::Future<void> activate(std::string key);
  // Adds a copy of `payload` with a new "clientMessageId" and "queuedAt" = `nowMs`; false when no
  // account is active, the queue is full or storing failed (nothing stays queued then).
  qtk::Future<bool> enqueue(nlohmann::json payload, std::int64_t nowMs);
  // Marks the item as being sent (in flight, one more attempt) and stores the count before the
  // send goes out; fails when the item is gone or storing failed.
  qtk::Future<void> startSending(std::string clientMessageId);
  // Ends a send marked by startSending that is no longer under way and got no answer (the pass
  // ended, or the mark could not be stored): the item is due again, and the attempt counts only
  // when the send went out. Nothing happens unless the item is in flight.
  qtk::Future<void> releaseUnanswered(std::string clientMessageId, bool wentOut);
  // Removes the item; when that cannot be stored it stays, failed.
  qtk::Future<void> acknowledge(std::string clientMessageId);
  qtk::Future<void> fail(std::string clientMessageId, std::string error);
  // Ends an unacknowledged send: due again at `retryAt`, failed from the third attempt on.
  qtk::Future<void> timeout(std::string clientMessageId, std::chrono::steady_clock::time_point retryAt);
  // Makes a failed item due again with its attempts counted from zero.
  qtk::Future<void> retry(std::string clientMessageId);
  // Forgets the account's queue in memory (it stays stored); a running load is dropped.
  void deactivate();

 private:
  OutboxItem* findItem(const std::string& clientMessageId);
  // Stores the whole queue; fails with the Turkish reason.
  qtk::Future<void> save();
  // The same, false when the store refused the queue.
  qtk::Future<bool> trySave();
  void changed() const;

  ClientLifeToken life_;
  std::function<platform::PreferenceStore*()> store_;
  std::function<void()> changed_;
  std::vector<OutboxItem> items_;
  std::optional<std::string> scopeKey_;
  std::uint64_t generation_ = 0;
  qtk::SerialChain chain_;
};

}  // namespace quatrima
