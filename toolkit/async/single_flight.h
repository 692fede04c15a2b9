// Coalesces overlapping calls: while one run is in flight, every caller gets that same future
// (one connect for many callers); once it completed, the next call starts anew.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "toolkit/async/future.h"

namespace qtk {

template <class T = void>
class SingleFlight {
 public:
  SingleFlight() = default;
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // `start` runs only when nothing is in flight, and stays alive until its future completes
  // (it may be a capturing coroutine lambda). A future that is already complete when `start`
  // returns is handed back without being remembered; a throw becomes a failed future.
  Future<T> run(std::function<Future<T>()> start) {
    if (slot_->inFlight) return *slot_->inFlight;
    // Held at a fixed address until the flight lands: a coroutine lambda keeps using its
    // captures after its first suspension.
    auto callable = std::make_shared<std::function<Future<T>()>>(std::move(start));
    Future<T> started = detail::startGuarded<T>(*callable);
    if (started.isReady()) return started;
    slot_->inFlight = started;
    const std::uint64_t generation = ++slot_->generation;
    std::weak_ptr<Slot> weak = slot_;
    // Cleared synchronously on completion, so a waiter that resumes and calls run() again
    // starts a new flight. Not an observation: the callers observe the result.
    detail::FutureAccess::state(started)->subscribe([weak, generation, callable] {
      auto slot = weak.lock();
      if (slot && slot->generation == generation) slot->inFlight.reset();
    });
    return started;
  }

  bool running() const { return slot_->inFlight.has_value(); }

 private:
  struct Slot {
    std::optional<Future<T>> inFlight;
    std::uint64_t generation = 0;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace qtk
