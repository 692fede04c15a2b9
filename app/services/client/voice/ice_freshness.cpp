/*
 * Callers pass through ensureFresh before connecting; a stale list makes it send one request and
 * wait on a shared completer, which refreshed completes once the new expiry is stored.
 */
#include "app/services/client/voice/ice_freshness.h"

#include <chrono>

#include "app/services/client/core/client_context.h"

namespace quatrima {

void IceServerFreshness::refreshed(std::int64_t expiresAt) {
  expiresAt_ = expiresAt;
  if (waiter_) waiter_->complete();
}

qtk::Future<void> IceServerFreshness::ensureFresh() {
  if (!context_.capabilities().iceRefresh) return qtk::Future<void>::ready();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(context_.scheduler().wallNow().time_since_epoch()).count();
  // The margin is strict: with now at 1,000,000, an expiry of 1,060,000 still refreshes and
  // 1,060,001 does not.
  if (now + kMarginMs < expiresAt_) return qtk::Future<void>::ready();
  if (waiter_ && !waiter_->isCompleted()) return qtk::withTimeout(waiter_->future(), kRefreshLimit);
  waiter_ = qtk::Completer<void>();
  context_.send({{"type", "refreshIceServers"}});
  return awaitRefresh(*waiter_, ++waiterSerial_);
}

qtk::Future<void> IceServerFreshness::awaitRefresh(qtk::Completer<void> waiter, std::uint64_t serial) {
  const ClientLifeToken life = context_.life();
  // Whatever the outcome, a later caller starts a new refresh unless a newer one runs.
  struct Release {
    IceServerFreshness& owner;
    const ClientLifeToken& life;
    std::uint64_t serial;
    ~Release() {
      // The owner may be gone by now, so life is tested first. The serial keeps an older wait,
      // resuming late, from clearing a newer refresh's waiter.
      if (!life->destroyed && owner.waiterSerial_ == serial) owner.waiter_.reset();
    }
  } release{*this, life, serial};
  const qtk::Future<void> answered = qtk::withTimeout(waiter.future(), kRefreshLimit);
  co_await answered;
}

}  // namespace quatrima
