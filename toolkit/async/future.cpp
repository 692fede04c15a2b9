/*
 * Implements the part of a future's state that does not depend on the value type. A result is
 * first claimed and stored, then publish() marks it ready and runs the waiting callbacks. An error
 * nobody observed is reported once the state is ready and its last handle is gone, whichever
 * happens second.
 */
#include "toolkit/async/future.h"

namespace qtk {
namespace detail {
namespace {

void runGuarded(const FutureStateBase::Callback& callback) {
  try {
    callback();
  } catch (...) {
    reportUnhandledError(std::current_exception());
  }
}

}  // namespace

FutureStateBase::~FutureStateBase() = default;

void FutureStateBase::subscribe(Callback callback) {
  if (ready_) {
    runGuarded(callback);
    return;
  }
  callbacks_.push_back(std::move(callback));
}

void FutureStateBase::releaseHandle() {
  if (--handles_ == 0) reportIfAbandoned();
}

bool FutureStateBase::claim() {
  if (claimed_) return false;
  claimed_ = true;
  return true;
}

bool FutureStateBase::storeError(std::exception_ptr error) {
  // Readers take a null error as success, so a null one is replaced.
  if (!error) error = std::make_exception_ptr(std::logic_error("qtk: future failed without an error"));
  if (!claim()) return false;
  error_ = std::move(error);
  return true;
}

void FutureStateBase::publish() {
  if (ready_ || !claimed_) return;
  ready_ = true;
  // Callbacks may subscribe more; those run at once because the state is ready now.
  std::vector<Callback> callbacks;
  callbacks.swap(callbacks_);
  for (const auto& callback : callbacks) runGuarded(callback);
  // The last handle may have gone while the result was pending, when releaseHandle() could not
  // report yet.
  reportIfAbandoned();
}

void FutureStateBase::reportIfAbandoned() {
  if (!reportsUnobserved_ || !ready_ || !error_ || observed_ || reported_ || handles_ > 0) return;
  reported_ = true;
  // Posted: the last handle may drop deep inside unrelated code, and the handler does I/O.
  Scheduler::current().post([error = error_] { reportUnhandledError(error); });
}

void throwEmptyFuture() {
  throw std::logic_error("qtk: use of an empty Future handle");
}

}  // namespace detail

TimeoutError::TimeoutError() : std::runtime_error("İşlem zaman aşımına uğradı.") {}

TimeoutError::TimeoutError(const std::string& what) : std::runtime_error(what) {}

Future<void> delay(Duration duration) {
  Completer<void> done;
  // The copy of `done` in the timer's callback keeps the state alive after this function returns.
  Scheduler::current().schedule(duration, [done] { done.complete(); });
  return done.future();
}

}  // namespace qtk
