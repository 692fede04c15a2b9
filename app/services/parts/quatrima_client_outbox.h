// Sending chat messages through the persistent outbox: queueing, the pump, waiting for the
// server's acknowledgement of each send, and the session hooks of the outbox.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;

// The answer to one send: accepted, or not accepted with the server's reject code (none for a
// time-out, a failed send or the client's dispose).
struct OutboxAck {
  bool accepted = false;
  std::optional<std::string> rejectCode;
};

class QuatrimaClientOutbox {
 public:
  explicit QuatrimaClientOutbox(QuatrimaClient& client) : client_(client) {}

  // The waiter of the item being sent, by clientMessageId.
  std::map<std::string, qtk::Completer<OutboxAck>> outboxAcks;
  // Room messages whose channel-epoch rejection may still be answered by a re-prepare.
  std::set<std::string> outboxEpochRetryIds;
  bool outboxFlushing = false;
  // The pump, every 3 s while items wait.
  qtk::Timer _outboxRetryTimer;

  // Session hooks: the queue and its pump arrive with the outbox itself; until then there is
  // nothing to load, send or confirm.
  qtk::Future<void> _activateMessageOutbox() { return qtk::Future<void>::ready(); }
  qtk::Future<void> _confirmQueuedMessage(const std::string&) { return qtk::Future<void>::ready(); }
  qtk::Future<void> _rejectQueuedMessage(const std::string&, const std::string&, const std::string&) {
    return qtk::Future<void>::ready();
  }

  // A session ended: the outbox forgets the account's queue (it stays stored) and the pump stops.
  void _deactivateForSessionEnd();

  // Dispose: the pump stops, every waiting send ends as not accepted, the queue lets go of the
  // client. The stored queue stays for the next start.
  void _cancelRetryTimer() { _outboxRetryTimer.cancel(); }
  void _failWaitersForDispose();
  void _releaseQueueForDispose() {}

 private:
  QuatrimaClient& client_;
};

}  // namespace quatrima
