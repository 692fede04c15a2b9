/*
 * Runs a callback once or repeatedly on the scheduler that was current when the timer was made.
 * The Timer owns the shared state while scheduled work holds only a weak pointer, so a tick that
 * outlives it does nothing. arm() books the first tick; fire() books each later one from the
 * previous due time, so small delays do not add up.
 */
#include "toolkit/async/timer.h"

namespace qtk {

struct Timer::State {
  Scheduler* scheduler = nullptr;
  std::function<void()> callback;
  Duration interval{0};
  bool periodic = false;
  bool active = true;
  TimerId pending = 0;
  std::chrono::steady_clock::time_point due;
};

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() {
  cancel();
}

Timer Timer::oneShot(Duration delay, std::function<void()> callback) {
  Timer timer;
  timer.state_ = std::make_shared<State>();
  timer.state_->scheduler = &Scheduler::current();
  timer.state_->callback = std::move(callback);
  arm(timer.state_, delay);
  return timer;
}

Timer Timer::periodic(Duration interval, std::function<void()> callback) {
  Timer timer;
  timer.state_ = std::make_shared<State>();
  timer.state_->scheduler = &Scheduler::current();
  timer.state_->callback = std::move(callback);
  timer.state_->interval = std::max(interval, Duration::zero());
  timer.state_->periodic = true;
  arm(timer.state_, timer.state_->interval);
  return timer;
}

void Timer::arm(const std::shared_ptr<State>& state, Duration delay) {
  state->due = state->scheduler->now() + delay;
  std::weak_ptr<State> weak = state;
  state->pending = state->scheduler->schedule(delay, [weak] { fire(weak); });
}

void Timer::fire(const std::weak_ptr<State>& weak) {
  // Held for the call: the callback may destroy or replace the Timer that owns this state.
  auto state = weak.lock();
  if (!state || !state->active) return;
  state->pending = 0;
  if (state->periodic) {
    // Arm the next tick before the callback so cancel() inside it cancels that tick.
    auto next = state->due + state->interval;
    const auto now = state->scheduler->now();
    if (state->interval > Duration::zero() && next < now) {
      // Skips missed ticks instead of replaying them: with interval 100 ms, due at 0 and now at
      // 350, next is 100, missed is 250 / 100 + 1 = 3, and next becomes 400.
      const auto missed = (now - next) / state->interval + 1;
      next += state->interval * missed;
    }
    state->due = next;
    std::weak_ptr<State> again = state;
    // Rounded up to whole milliseconds, so 0.4 ms left waits 1 ms rather than asking for an early
    // tick.
    state->pending = state->scheduler->schedule(
        std::max(std::chrono::ceil<Duration>(next - now), Duration::zero()), [again] { fire(again); });
  } else {
    // Cleared before the callback, which therefore already sees isActive() as false.
    state->active = false;
  }
  state->callback();
}

void Timer::cancel() {
  if (!state_ || !state_->active) return;
  state_->active = false;
  if (state_->pending != 0) state_->scheduler->cancel(state_->pending);
  state_->pending = 0;
}

bool Timer::isActive() const {
  return state_ && state_->active;
}

}  // namespace qtk
