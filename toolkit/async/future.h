// Future<T>: the result of an asynchronous call and the return type of coroutines.
//
//   qtk::Future<int> answer() { co_await qtk::delay(10ms); co_return 42; }
//
// A coroutine returning Future starts running at once, like a call that was already made, and
// its handle may be dropped (fire and forget). `co_await` always resumes the waiting coroutine
// on a later loop turn through Scheduler::current().post, even when the awaited future was
// already complete, so code after an await never runs inside the code that completed it.
// A coroutine that fails while nobody observes its future (no await, no then, no get/error/
// hasError, and every handle gone) is reported to the unhandled-error handler; so are failed
// runOnWorker jobs and the futures that carry such a failure on (withTimeout, SerialChain).
// A future made by a bare Completer is not: its owner decides what a failure means.
//
// Everything here is for the loop thread; runOnWorker() is the way to and from other threads.
//
// GCC 12 (our compiler) miscompiles some temporaries inside a co_await expression: start the
// call in its own statement and await the named future (docs/architecture.md states the rule).
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "toolkit/async/future_state.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"

namespace qtk {

template <class T = void>
class Future;
template <class T = void>
class Completer;

// The failure of withTimeout() when the limit passes first.
struct TimeoutError : std::runtime_error {
  TimeoutError();
  explicit TimeoutError(const std::string& what);
};

namespace detail {

template <class T>
struct FuturePromise;

struct FutureAccess {
  template <class T>
  static const std::shared_ptr<FutureState<T>>& state(const Future<T>& future) {
    return future.state_;
  }
  template <class T>
  static const std::shared_ptr<FutureState<T>>& state(const Completer<T>& completer) {
    return completer.state_;
  }
};

[[noreturn]] void throwEmptyFuture();

template <class T>
struct FutureAwaiter {
  std::shared_ptr<FutureState<T>> state;

  // Never ready: even a finished future resumes the waiter on a later loop turn.
  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> waiting) const {
    state->markObserved();
    state->subscribe([waiting] { Scheduler::current().post([waiting] { waiting.resume(); }); });
  }

  T await_resume() const {
    if (state->error()) std::rethrow_exception(state->error());
    if constexpr (!std::is_void_v<T>) return state->value();
  }
};

}  // namespace detail

template <class T>
class Future {
 public:
  using promise_type = detail::FuturePromise<T>;
  using ValueType = T;
  using GetResult = std::conditional_t<std::is_void_v<T>, void, std::add_lvalue_reference_t<const T>>;

  // An empty handle (valid() is false); assign a real future before use.
  Future() = default;
  // Toolkit-internal: a handle on an existing state.
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {
    if (state_) state_->acquireHandle();
  }
  Future(const Future& other) : state_(other.state_) {
    if (state_) state_->acquireHandle();
  }
  Future(Future&& other) noexcept : state_(std::move(other.state_)) {}
  Future& operator=(Future other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Future() {
    if (state_) state_->releaseHandle();
  }

  bool valid() const { return state_ != nullptr; }
  bool isReady() const { return state_ && state_->isReady(); }

  // Ready and failed. Counts as observing the result.
  bool hasError() const {
    if (!state_) return false;
    state_->markObserved();
    return state_->hasError();
  }

  // The value; rethrows the stored exception; std::logic_error when not ready yet.
  GetResult get() const {
    requireState();
    state_->markObserved();
    if (!state_->isReady()) throw std::logic_error("qtk::Future::get() before the future is ready");
    if (state_->error()) std::rethrow_exception(state_->error());
    if constexpr (!std::is_void_v<T>) return state_->value();
  }

  // The stored exception, or nullptr while pending or after success.
  std::exception_ptr error() const {
    if (!state_) return nullptr;
    state_->markObserved();
    return state_->isReady() ? state_->error() : nullptr;
  }

  // `callback` runs on the loop (posted) once the future is ready, also when it already is.
  void then(std::function<void(const Future<T>&)> callback) const {
    requireState();
    state_->markObserved();
    std::weak_ptr<detail::FutureState<T>> weak = state_;
    state_->subscribe([weak, callback = std::move(callback)]() mutable {
      // The state is publishing, so its owner still holds it.
      if (auto state = weak.lock()) {
        Scheduler::current().post(
            [state = std::move(state), callback = std::move(callback)] { callback(Future<T>(state)); });
      }
    });
  }

  template <class U = T>
    requires(!std::is_void_v<U>)
  static Future ready(std::type_identity_t<U> value) {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->storeValue(std::move(value));
    state->publish();
    return Future(std::move(state));
  }

  static Future ready()
    requires std::is_void_v<T>
  {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->storeValue();
    state->publish();
    return Future(std::move(state));
  }

  static Future failed(std::exception_ptr error) {
    auto state = std::make_shared<detail::FutureState<T>>();
    state->storeError(std::move(error));
    state->publish();
    return Future(std::move(state));
  }

  detail::FutureAwaiter<T> operator co_await() const {
    requireState();
    return detail::FutureAwaiter<T>{state_};
  }

 private:
  friend struct detail::FutureAccess;

  void requireState() const {
    if (!state_) detail::throwEmptyFuture();
  }

  std::shared_ptr<detail::FutureState<T>> state_;
};

// The producing side of a Future: keep it (e.g. in a map of pending requests) and complete it
// later. Copies share the same future. Only the first completion counts.
template <class T>
class Completer {
 public:
  Completer() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }

  template <class U = T>
    requires(!std::is_void_v<U>)
  bool complete(std::type_identity_t<U> value) const {
    auto state = state_;  // a callback may destroy this completer
    if (!state || !state->storeValue(std::move(value))) return false;
    state->publish();
    return true;
  }

  bool complete() const
    requires std::is_void_v<T>
  {
    auto state = state_;
    if (!state || !state->storeValue()) return false;
    state->publish();
    return true;
  }

  bool completeError(std::exception_ptr error) const {
    auto state = state_;
    if (!state || !state->storeError(std::move(error))) return false;
    state->publish();
    return true;
  }

  bool isCompleted() const { return !state_ || state_->isClaimed(); }

 private:
  friend struct detail::FutureAccess;

  std::shared_ptr<detail::FutureState<T>> state_;
};

namespace detail {

// Destroys the coroutine frame first and only then publishes the result, so continuations
// never run while the finished coroutine's locals still exist.
struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class Promise>
  void await_suspend(std::coroutine_handle<Promise> handle) const noexcept {
    auto state = std::move(handle.promise().state);
    handle.destroy();
    state->publish();
  }
  void await_resume() const noexcept {}
};

template <class T>
struct FuturePromiseBase {
  std::shared_ptr<FutureState<T>> state = std::make_shared<FutureState<T>>();

  FuturePromiseBase() { state->reportWhenUnobserved(); }
  Future<T> get_return_object() { return Future<T>(state); }
  std::suspend_never initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() { state->storeError(std::current_exception()); }
};

template <class T>
struct FuturePromise : FuturePromiseBase<T> {
  void return_value(T value) { this->state->storeValue(std::move(value)); }
};

template <>
struct FuturePromise<void> : FuturePromiseBase<void> {
  void return_void() { state->storeValue(); }
};

// Copies the published result of `from` into `to`.
template <class T>
void forwardResult(const FutureState<T>& from, const Completer<T>& to) {
  if (from.error()) {
    to.completeError(from.error());
  } else if constexpr (std::is_void_v<T>) {
    to.complete();
  } else {
    to.complete(from.value());
  }
}

// Calls `start`; a throw becomes a failed future so callers handle one kind of failure.
template <class T, class Start>
Future<T> startGuarded(Start& start) {
  try {
    return start();
  } catch (...) {
    Future<T> failed = Future<T>::failed(std::current_exception());
    FutureAccess::state(failed)->reportWhenUnobserved();  // it failed like a started coroutine
    return failed;
  }
}

}  // namespace detail

// Completes like `inner`, or fails with TimeoutError when `limit` passes first (exactly at the
// limit). A completion of `inner` after that is ignored.
template <class T>
Future<T> withTimeout(Future<T> inner, Duration limit) {
  if (!inner.valid() || inner.isReady()) return inner;
  Completer<T> outer;
  Scheduler* scheduler = &Scheduler::current();
  const TimerId timer = scheduler->schedule(
      limit, [outer] { outer.completeError(std::make_exception_ptr(TimeoutError())); });
  const auto& state = detail::FutureAccess::state(inner);
  state->markObserved();  // the outcome now travels in `outer`
  if (state->reportsWhenUnobserved()) detail::FutureAccess::state(outer)->reportWhenUnobserved();
  const detail::FutureState<T>* source = state.get();  // alive while it runs its callbacks
  state->subscribe([source, outer, scheduler, timer] {
    if (outer.isCompleted()) return;  // the limit passed first
    scheduler->cancel(timer);
    detail::forwardResult(*source, outer);
  });
  return outer.future();
}

// Completes after `duration`, measured by the current scheduler.
Future<void> delay(Duration duration);

}  // namespace qtk
