/*
 * Stops the retry timer when a session ends and, on dispose, completes the unfinished send waiters
 * as not accepted.
 */
#include "app/services/parts/quatrima_client_outbox.h"

namespace quatrima {

void QuatrimaClientOutbox::_deactivateForSessionEnd() { _outboxRetryTimer.cancel(); }

void QuatrimaClientOutbox::_failWaitersForDispose() {
  auto waiters = std::move(outboxAcks);
  outboxAcks.clear();
  for (auto& [id, waiter] : waiters) {
    if (!waiter.isCompleted()) waiter.complete(OutboxAck{});
  }
}

}  // namespace quatrima
