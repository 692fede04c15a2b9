// Runs asynchronous jobs strictly one after another, in the order they were enqueued (ordered
// log writes, decryption that must see messages in order). A job starts once the previous one
// has finished; a failing job fails only its own future and the chain goes on.
#pragma once

#include <concepts>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "toolkit/async/future.h"

namespace qtk {

namespace detail {

// The non-template queue behind SerialChain.
class SerialChainCore : public std::enable_shared_from_this<SerialChainCore> {
 public:
  // Starts a job; the job calls `finished` once its future completed.
  using Job = std::function<void(std::function<void()> finished)>;

  void push(Job job);

 private:
  void startNext();
  void finished();

  std::deque<Job> pending_;
  bool busy_ = false;
};

template <class F>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};

}  // namespace detail

class SerialChain {
 public:
  SerialChain();
  SerialChain(const SerialChain&) = delete;
  SerialChain& operator=(const SerialChain&) = delete;
  // A running job finishes; jobs not started yet are dropped and their futures never complete,
  // so no waiter resumes into an owner that is gone.
  ~SerialChain();

  // Starts `job` right away when the chain is idle, otherwise after the jobs before it, on a
  // later loop turn. A job that throws instead of returning a future fails the same way.
  // `job` stays alive until its future completes, so it may be a capturing coroutine lambda.
  template <class T>
  Future<T> enqueue(std::function<Future<T>()> job) {
    Completer<T> result;
    // Held at a fixed address until the job's future completes: a coroutine lambda keeps
    // using its captures after its first suspension.
    auto callable = std::make_shared<std::function<Future<T>()>>(std::move(job));
    core_->push([callable, result](std::function<void()> finished) {
      Future<T> running = detail::startGuarded<T>(*callable);
      const auto& state = detail::FutureAccess::state(running);
      state->markObserved();  // its outcome goes to `result`
      if (state->reportsWhenUnobserved()) detail::FutureAccess::state(result)->reportWhenUnobserved();
      const detail::FutureState<T>* source = state.get();
      state->subscribe([source, result, callable, finished = std::move(finished)] {
        detail::forwardResult(*source, result);
        finished();
      });
    });
    return result.future();
  }

  // Deduces T from a callable returning Future<T>: chain.enqueue([] { return write(); }).
  template <class F>
    requires(std::invocable<F&> && !detail::IsStdFunction<std::decay_t<F>>::value)
  auto enqueue(F&& job) {
    using FutureType = std::invoke_result_t<F&>;
    using T = typename FutureType::ValueType;
    return enqueue<T>(std::function<Future<T>()>(std::forward<F>(job)));
  }

  // Completes once every job enqueued before this call has finished.
  Future<void> idle();

 private:
  std::shared_ptr<detail::SerialChainCore> core_;
};

}  // namespace qtk
