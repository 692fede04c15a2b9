// The shared state behind Future, Completer and coroutine promises. Internal to the toolkit:
// application code uses the handles in future.h.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qtk::detail {

// Loop-thread only, like everything a Future touches.
class FutureStateBase {
 public:
  using Callback = std::function<void()>;

  FutureStateBase() = default;
  FutureStateBase(const FutureStateBase&) = delete;
  FutureStateBase& operator=(const FutureStateBase&) = delete;
  ~FutureStateBase();

  bool isReady() const { return ready_; }
  bool hasError() const { return ready_ && error_ != nullptr; }
  const std::exception_ptr& error() const { return error_; }

  // `callback` runs synchronously once the result is published (right away when it already
  // is). Toolkit-internal plumbing; user-visible continuations always go through a post.
  void subscribe(Callback callback);

  // Someone will see the result (an await, a then, a get): a failure is theirs to handle.
  void markObserved() { observed_ = true; }

  // Results of work that was started (coroutines, worker jobs, and what carries their outcome)
  // report an unobserved failure; a bare Completer's future does not.
  void reportWhenUnobserved() { reportsUnobserved_ = true; }
  bool reportsWhenUnobserved() const { return reportsUnobserved_; }

  // Counting of Future handles, to know when nobody can observe the result any more.
  void acquireHandle() { ++handles_; }
  void releaseHandle();

  bool isClaimed() const { return claimed_; }

  // Stores an error if no result was stored yet; publish() makes it visible.
  bool storeError(std::exception_ptr error);
  // Makes the stored result visible and runs the subscribed callbacks.
  void publish();

 protected:
  // Reserves the single result slot; false when a result was stored already.
  bool claim();

 private:
  void reportIfAbandoned();

  std::vector<Callback> callbacks_;
  std::exception_ptr error_;
  std::int64_t handles_ = 0;
  bool claimed_ = false;
  bool ready_ = false;
  bool observed_ = false;
  bool reportsUnobserved_ = false;
  bool reported_ = false;
};

template <class T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
class FutureState : public FutureStateBase {
 public:
  template <class... Args>
  bool storeValue(Args&&... args) {
    if (!claim()) return false;
    value_.emplace(std::forward<Args>(args)...);
    return true;
  }

  // The value once ready; call only when ready and without error.
  const StoredValue<T>& value() const { return *value_; }

 private:
  std::optional<StoredValue<T>> value_;
};

}  // namespace qtk::detail
