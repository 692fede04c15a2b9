// Sending chat messages through the persistent outbox: queueing, the pump, waiting for the
// server's acknowledgement of each send, and the session hooks of the outbox.
//
// A queued message is stored before it is sent and leaves the store only when the server
// accepted it (or the user discards it), so a lost connection, a silent server or a restart
// loses nothing. One pass at a time walks the queue and keeps one item in flight.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/outbox/message_outbox.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// The answer to one send: accepted, or not accepted with the server's reject code (none for a
// time-out, a failed send or the client's dispose).
struct OutboxAck {
  bool accepted = false;
  std::optional<std::string> rejectCode;
};

class OutboxModule final : public ClientModule, public OutboxQueue, public OutboxPump {
 public:
  // The pump looks at the queue this often while items wait.
  static constexpr std::chrono::seconds kPumpInterval{3};
  // How long a send waits for "messageAccepted" or "messageRejected".
  static constexpr std::chrono::seconds kAckWait{10};
  // An unacknowledged item is due again this long after its send timed out.
  static constexpr std::chrono::seconds kRetryDelay{15};

  explicit OutboxModule(ClientContext& context);
  std::string_view name() const override { return "outbox"; }

  // The queued messages of the signed-in account, in queue order (the pending-messages panel).
  const std::vector<OutboxItem>& pendingMessages() const { return queue_.items(); }
  bool flushing() const { return flushing_; }

  // Queues a "sendMessage" or "sendFriendMessage" payload; false, with the reason on the status
  // line, when it was not queued (the composer keeps the text then).
  qtk::Future<bool> queueChatMessage(nlohmann::json payload) override;
  // The pending-messages panel: make a failed item due again, or drop it.
  qtk::Future<void> retryPendingMessage(std::string clientMessageId);
  qtk::Future<void> discardPendingMessage(std::string clientMessageId);

  // The server's answers to a queued message.
  qtk::Future<void> confirmQueued(const std::string& clientMessageId) override;
  qtk::Future<void> rejectQueued(const std::string& clientMessageId, const std::string& message,
                                 const std::string& code) override;
  // Sends what is due now and every 3 s while the queue holds items.
  void startPump() override;

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // Where queued messages are sealed before they are sent.
  void useEncryption(ChatEncryption& encryption) { encryption_ = &encryption; }

  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;

  // The scope key of the signed-in user on this server; none without a user.
  std::optional<std::string> scope() const;
  // Loads the account's queue and starts the pump.
  qtk::Future<void> activate();
  // One pass over the queue (nothing when one runs or sending is not possible).
  qtk::Future<void> flushPending();
  qtk::Future<void> runPass(std::string scope);
  // Prepares, sends and awaits the answer of one due item, sealing a room message again after a
  // channel-epoch rejection; false when the pass must end. A send marked but left without an
  // answer, however this ends, is released for the next pass.
  qtk::Future<bool> sendItem(std::string scope, std::string id);
  // Whether a pass for `scope` must end: disposed, another account, or no connection.
  bool passEnds(const std::string& scope) const;
  // Hands the answer of the item being sent to the waiting pass.
  void completeAck(const std::string& clientMessageId, OutboxAck ack);

  ClientContext& context_;
  ChatEncryption* encryption_ = nullptr;
  MessageOutbox queue_;
  // The waiter of the item being sent, by clientMessageId.
  std::map<std::string, qtk::Completer<OutboxAck>> acks_;
  // Room messages whose channel-epoch rejection may still be answered by a re-prepare.
  std::set<std::string> epochRetryIds_;
  bool flushing_ = false;
  // The pump, every 3 s while items wait.
  qtk::Timer pumpTimer_;
};

}  // namespace quatrima
