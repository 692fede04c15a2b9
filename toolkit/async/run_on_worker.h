// Runs a blocking job (key derivation, a download) on a GLib thread-pool worker and delivers its
// result, or the exception it threw, back on the loop as a Future.
//
// The job runs on another thread: capture values only (copies), never loop objects. Call from
// the loop thread. The scheduler current at the call is held until the result is posted to it:
// a test's scheduler that goes away first waits for the job, and its result is dropped.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "toolkit/async/future.h"
#include "toolkit/async/worker_holds.h"

namespace qtk {

namespace detail {

// Queues `task` on the shared worker pool.
void submitToWorkerPool(std::function<void()> task);

template <class F>
struct IsStdFunctionForWorker : std::false_type {};
template <class R, class... A>
struct IsStdFunctionForWorker<std::function<R(A...)>> : std::true_type {};

}  // namespace detail

template <class T>
Future<T> runOnWorker(std::function<T()> job) {
  Completer<T> completer;
  detail::FutureAccess::state(completer)->reportWhenUnobserved();  // like a started coroutine
  Future<T> result = completer.future();
  Scheduler* loop = &Scheduler::current();
  detail::holdForWorker(loop);
  detail::submitToWorkerPool([job = std::move(job), completer = std::move(completer), loop]() mutable {
    std::optional<detail::StoredValue<T>> value;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>) {
        job();
        value.emplace();
      } else {
        value.emplace(job());
      }
    } catch (...) {
      error = std::current_exception();
    }
    // The completer moves into the posted work, so nothing of the loop's state is released on
    // this thread.
    loop->post([completer = std::move(completer), value = std::move(value), error]() mutable {
      if (error) {
        completer.completeError(error);
      } else if constexpr (std::is_void_v<T>) {
        completer.complete();
      } else {
        completer.complete(std::move(*value));
      }
    });
    detail::releaseFromWorker(loop);
  });
  return result;
}

// Deduces T from the callable: runOnWorker([=] { return deriveKey(password, salt); }).
template <class F>
  requires(std::invocable<F&> && !detail::IsStdFunctionForWorker<std::decay_t<F>>::value)
auto runOnWorker(F&& job) {
  using T = std::invoke_result_t<F&>;
  return runOnWorker<T>(std::function<T()>(std::forward<F>(job)));
}

}  // namespace qtk
