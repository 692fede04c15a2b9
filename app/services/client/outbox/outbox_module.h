// Sending chat messages through the persistent outbox: queueing, the pump, waiting for the
// server's acknowledgement of each send, and the session hooks of the outbox.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// The answer to one send: accepted, or not accepted with the server's reject code (none for a
// time-out, a failed send or the client's dispose).
struct OutboxAck {
  bool accepted = false;
  std::optional<std::string> rejectCode;
};

class OutboxModule final : public ClientModule, public OutboxQueue {
 public:
  explicit OutboxModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "outbox"; }

  // Where queued messages are sealed before they are sent.
  void useEncryption(ChatEncryption& encryption) { encryption_ = &encryption; }

  bool flushing() const { return flushing_; }

  // The server's answers to a queued message; the queue itself arrives with the outbox.
  qtk::Future<void> confirmQueued(const std::string&) override { return qtk::Future<void>::ready(); }
  qtk::Future<void> rejectQueued(const std::string&, const std::string&, const std::string&) override {
    return qtk::Future<void>::ready();
  }

 private:
  friend class QuatrimaClientTestAccess;

  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;

  // Loads the account's queue and starts the pump; arrives with the outbox itself.
  qtk::Future<void> activate() { return qtk::Future<void>::ready(); }

  ClientContext& context_;
  [[maybe_unused]] ChatEncryption* encryption_ = nullptr;
  // The waiter of the item being sent, by clientMessageId.
  std::map<std::string, qtk::Completer<OutboxAck>> acks_;
  // Room messages whose channel-epoch rejection may still be answered by a re-prepare.
  std::set<std::string> epochRetryIds_;
  bool flushing_ = false;
  // The pump, every 3 s while items wait.
  qtk::Timer retryTimer_;
};

}  // namespace quatrima
