// The incoming-call notification of a phone's lock screen, and the shell's bookkeeping that
// keeps it in step with the ringing call. A desktop has no such notification: every operation
// completes at once without effect and `openedCalls` never delivers; only the bookkeeping runs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"

namespace quatrima {

class MobileCallNotifications {
 public:
  MobileCallNotifications() = default;
  MobileCallNotifications(const MobileCallNotifications&) = delete;
  MobileCallNotifications& operator=(const MobileCallNotifications&) = delete;

  qtk::Future<void> initialize() { return qtk::Future<void>::ready(); }
  qtk::Future<void> showIncoming(const std::string& /*callId*/, const std::string& /*callerName*/) {
    return qtk::Future<void>::ready();
  }
  qtk::Future<void> cancelIncoming() { return qtk::Future<void>::ready(); }
  // Call ids whose notification the user opened.
  qtk::BroadcastStream<std::string>& openedCalls() { return openedCalls_; }
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  qtk::BroadcastStream<std::string> openedCalls_;
  bool disposed_ = false;
};

// What the shell knows when it re-checks the ringing call.
struct IncomingCallFacts {
  bool appInForeground = true;
  std::optional<std::string> incomingCallId;
  std::optional<std::string> callerUserId;  // none when the state names no caller
  std::optional<std::string> callerName;
};

class IncomingCallNotificationSync {
 public:
  enum class Step { Unchanged, Shown, Cancelled };
  // `callsAllowed(senderId)` is the user's rule for call notifications from that caller.
  using CallsAllowed = std::function<bool(const std::optional<std::string>& senderId)>;

  explicit IncomingCallNotificationSync(MobileCallNotifications& notifications) : notifications_(notifications) {}

  // Hands the ringing call to the notifications while the app is in the background and the
  // user allows call notifications from the caller; otherwise withdraws it. Repeats nothing.
  Step sync(const IncomingCallFacts& facts, const CallsAllowed& callsAllowed);
  // The call id last handed over; none after a withdrawal.
  const std::optional<std::string>& handedOver() const { return handedOver_; }

 private:
  MobileCallNotifications& notifications_;
  std::optional<std::string> handedOver_;
};

}  // namespace quatrima
