#include "app/services/client/outbox/outbox_module.h"

namespace quatrima {

void OutboxModule::onSignedIn(const SignedIn&) { activate(); }

void OutboxModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
  if (error.clientMessageId) rejectQueued(*error.clientMessageId, error.messageOr("Mesaj gönderilemedi."), error.code);
}

// The outbox forgets the account's queue (it stays stored) and the pump stops.
void OutboxModule::onSessionEnded(SessionEndReason) { retryTimer_.cancel(); }

void OutboxModule::dispose() {
  retryTimer_.cancel();
  // Every waiting send ends as not accepted; the stored queue stays for the next start.
  auto waiters = std::move(acks_);
  acks_.clear();
  for (auto& [id, waiter] : waiters) {
    if (!waiter.isCompleted()) waiter.complete(OutboxAck{});
  }
}

}  // namespace quatrima
