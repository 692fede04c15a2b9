// A cancellable timer on the current scheduler. The object owns the schedule: destroying or
// reassigning it cancels, so a timer kept as a member can never fire into a disposed owner.
#pragma once

#include <functional>
#include <memory>

#include "toolkit/async/scheduler.h"

namespace qtk {

class Timer {
 public:
  // An inactive timer.
  Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  Timer(Timer&& other) noexcept = default;
  // Cancels the timer this one held before.
  Timer& operator=(Timer&& other) noexcept;
  ~Timer();

  // Runs `callback` once after `delay`.
  [[nodiscard]] static Timer oneShot(Duration delay, std::function<void()> callback);
  // Runs `callback` every `interval`, on a fixed grid counted from the start (ticks missed while
  // the loop was busy are skipped, not run in a burst).
  [[nodiscard]] static Timer periodic(Duration interval, std::function<void()> callback);

  // Safe at any time, also from inside the callback.
  void cancel();
  // Still going to fire: false after a one-shot fired (also inside its callback) or after cancel.
  bool isActive() const;

 private:
  struct State;
  static void fire(const std::weak_ptr<State>& weak);
  static void arm(const std::shared_ptr<State>& state, Duration delay);

  std::shared_ptr<State> state_;
};

}  // namespace qtk
