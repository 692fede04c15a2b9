// An app-wide event stream with any number of listeners. Events are delivered on a later loop
// turn, in the order they were added. An event reaches the listeners that were subscribed when
// it was added and are still subscribed when it is delivered. close() stops new events; events
// added before it are still delivered, then each remaining listener's onDone runs once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/async/unhandled_error.h"

namespace qtk {

template <class T>
class BroadcastStream {
 public:
  BroadcastStream() = default;
  BroadcastStream(const BroadcastStream&) = delete;
  BroadcastStream& operator=(const BroadcastStream&) = delete;

  // Listening to a closed stream only calls onDone (on a later turn).
  [[nodiscard]] Subscription listen(std::function<void(const T&)> onEvent, std::function<void()> onDone = {}) {
    if (core_->closed) {
      if (onDone) Scheduler::current().post(std::move(onDone));
      return {};
    }
    const std::uint64_t id = core_->nextId++;
    core_->listeners.emplace(id, std::make_shared<Listener>(Listener{std::move(onEvent), std::move(onDone)}));
    std::weak_ptr<Core> weak = core_;
    return Subscription([weak, id] {
      if (auto core = weak.lock()) core->listeners.erase(id);
    });
  }

  // Ignored after close().
  void add(T event) {
    if (core_->closed) return;
    std::weak_ptr<Core> weak = core_;
    const std::uint64_t end = core_->nextId;
    Scheduler::current().post([weak, end, event = std::move(event)] {
      if (auto core = weak.lock()) core->deliver(event, end);
    });
  }

  void close() {
    if (core_->closed) return;
    core_->closed = true;
    std::weak_ptr<Core> weak = core_;
    Scheduler::current().post([weak] {
      if (auto core = weak.lock()) core->finish();
    });
  }

  bool isClosed() const { return core_->closed; }
  bool hasListeners() const { return !core_->listeners.empty(); }

 private:
  struct Listener {
    std::function<void(const T&)> onEvent;
    std::function<void()> onDone;
  };

  struct Core {
    // Ids grow, so the map keeps listeners in subscription order.
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;
    std::uint64_t nextId = 1;
    bool closed = false;

    void deliver(const T& event, std::uint64_t end) {
      std::uint64_t next = 0;
      for (;;) {
        auto it = listeners.lower_bound(next);
        if (it == listeners.end() || it->first >= end) break;
        next = it->first + 1;
        const auto listener = it->second;  // survives cancelling itself
        try {
          if (listener->onEvent) listener->onEvent(event);
        } catch (...) {
          reportUnhandledError(std::current_exception());
        }
      }
    }

    // Each listener leaves before its onDone runs, so cancelling inside onDone is harmless
    // and a listener cancelled by an earlier onDone gets none.
    void finish() {
      while (!listeners.empty()) {
        auto it = listeners.begin();
        const auto listener = it->second;
        listeners.erase(it);
        try {
          if (listener->onDone) listener->onDone();
        } catch (...) {
          reportUnhandledError(std::current_exception());
        }
      }
    }
  };

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace qtk
