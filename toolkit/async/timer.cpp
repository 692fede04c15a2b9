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
    _state = std::move(other._state);
  }
  return *this;
}

Timer::~Timer() {
  cancel();
}

Timer Timer::oneShot(Duration delay, std::function<void()> callback) {
  Timer timer;
  timer._state = std::make_shared<State>();
  timer._state->scheduler = &Scheduler::current();
  timer._state->callback = std::move(callback);
  arm(timer._state, delay);
  return timer;
}

Timer Timer::periodic(Duration interval, std::function<void()> callback) {
  Timer timer;
  timer._state = std::make_shared<State>();
  timer._state->scheduler = &Scheduler::current();
  timer._state->callback = std::move(callback);
  timer._state->interval = std::max(interval, Duration::zero());
  timer._state->periodic = true;
  arm(timer._state, timer._state->interval);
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
      const auto missed = (now - next) / state->interval + 1;
      next += state->interval * missed;
    }
    state->due = next;
    std::weak_ptr<State> again = state;
    state->pending = state->scheduler->schedule(
        std::max(std::chrono::ceil<Duration>(next - now), Duration::zero()), [again] { fire(again); });
  } else {
    state->active = false;
  }
  state->callback();
}

void Timer::cancel() {
  if (!_state || !_state->active) return;
  _state->active = false;
  if (_state->pending != 0) _state->scheduler->cancel(_state->pending);
  _state->pending = 0;
}

bool Timer::isActive() const {
  return _state && _state->active;
}

}  // namespace qtk
