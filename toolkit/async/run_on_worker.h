// Runs a blocking job (key derivation, a digest, a file write) on a GLib thread-pool worker and
// delivers its result, or the exception it threw, back on the loop as a Future. Network
// transfers never run here: they use libsoup's asynchronous API on the loop, so a slow server
// holds no thread.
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

// Which pool a job runs on. File writes (the preferences, the diagnostics log) have a pool of
// their own, so a save or a log line never waits behind other jobs, however many there are or
// however long they take.
enum class WorkerPool { shared, files };

namespace detail {

// Queues `task` on `pool`.
void submitToWorkerPool(WorkerPool pool, std::function<void()> task);

template <class F>
struct IsStdFunctionForWorker : std::false_type {};
template <class R, class... A>
struct IsStdFunctionForWorker<std::function<R(A...)>> : std::true_type {};

}  // namespace detail

template <class T>
Future<T> runOnWorker(std::function<T()> job, WorkerPool pool = WorkerPool::shared) {
  Completer<T> completer;
  detail::FutureAccess::state(completer)->reportWhenUnobserved();  // like a started coroutine
  Future<T> result = completer.future();
  Scheduler* loop = &Scheduler::current();
  detail::holdForWorker(loop);
  detail::submitToWorkerPool(pool, [job = std::move(job), completer = std::move(completer), loop]() mutable {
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
auto runOnWorker(F&& job, WorkerPool pool = WorkerPool::shared) {
  using T = std::invoke_result_t<F&>;
  return runOnWorker<T>(std::function<T()>(std::forward<F>(job)), pool);
}

// A file write (or another short file job) on the files pool.
template <class T>
Future<T> runOnFileWorker(std::function<T()> job) {
  return runOnWorker<T>(std::move(job), WorkerPool::files);
}
template <class F>
  requires(std::invocable<F&> && !detail::IsStdFunctionForWorker<std::decay_t<F>>::value)
auto runOnFileWorker(F&& job) {
  return runOnWorker(std::forward<F>(job), WorkerPool::files);
}

}  // namespace qtk
