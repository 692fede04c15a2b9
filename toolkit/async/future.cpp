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
  if (_ready) {
    runGuarded(callback);
    return;
  }
  _callbacks.push_back(std::move(callback));
}

void FutureStateBase::releaseHandle() {
  if (--_handles == 0) reportIfAbandoned();
}

bool FutureStateBase::claim() {
  if (_claimed) return false;
  _claimed = true;
  return true;
}

bool FutureStateBase::storeError(std::exception_ptr error) {
  if (!error) error = std::make_exception_ptr(std::logic_error("qtk: future failed without an error"));
  if (!claim()) return false;
  _error = std::move(error);
  return true;
}

void FutureStateBase::publish() {
  if (_ready || !_claimed) return;
  _ready = true;
  // Callbacks may subscribe more; those run at once because the state is ready now.
  std::vector<Callback> callbacks;
  callbacks.swap(_callbacks);
  for (const auto& callback : callbacks) runGuarded(callback);
  reportIfAbandoned();
}

void FutureStateBase::reportIfAbandoned() {
  if (!_reportsUnobserved || !_ready || !_error || _observed || _reported || _handles > 0) return;
  _reported = true;
  // Posted: the last handle may drop deep inside unrelated code, and the handler does I/O.
  Scheduler::current().post([error = _error] { reportUnhandledError(error); });
}

void throwEmptyFuture() {
  throw std::logic_error("qtk: use of an empty Future handle");
}

}  // namespace detail

TimeoutError::TimeoutError() : std::runtime_error("İşlem zaman aşımına uğradı.") {}

TimeoutError::TimeoutError(const std::string& what) : std::runtime_error(what) {}

Future<void> delay(Duration duration) {
  Completer<void> done;
  Scheduler::current().schedule(duration, [done] { done.complete(); });
  return done.future();
}

}  // namespace qtk
