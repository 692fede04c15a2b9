/*
 * Compares the call that should be shown with the one last handed over and acts only on a
 * difference.
 */
#include "app/shell/mobile_call_notifications.h"

namespace quatrima {

void MobileCallNotifications::dispose() {
  disposed_ = true;
  openedCalls_.close();
}

IncomingCallNotificationSync::Step IncomingCallNotificationSync::sync(const IncomingCallFacts& facts,
                                                                      const CallsAllowed& callsAllowed) {
  std::optional<std::string> target;
  if (!facts.appInForeground && facts.incomingCallId && callsAllowed(facts.callerUserId)) target = facts.incomingCallId;
  // Two empty values are equal too, so a check without a call cancels nothing at first. Only the
  // id counts: a new caller name under the same id changes nothing, while a new id is shown
  // without a cancel in between.
  if (target == handedOver_) return Step::Unchanged;
  handedOver_ = target;
  if (!target) {
    auto cancelling = notifications_.cancelIncoming();
    (void)cancelling;
    return Step::Cancelled;
  }
  auto showing = notifications_.showIncoming(*target, facts.callerName.value_or("Kullanıcı"));
  (void)showing;
  return Step::Shown;
}

}  // namespace quatrima
