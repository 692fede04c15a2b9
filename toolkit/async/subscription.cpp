/*
 * Keeps one cancel callback and runs it at most once, since moving and cancelling both empty the
 * member that held it.
 */
#include "toolkit/async/subscription.h"

#include <utility>

namespace qtk {

Subscription::Subscription(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}

Subscription::Subscription(Subscription&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    onCancel_ = std::exchange(other.onCancel_, nullptr);
  }
  return *this;
}

Subscription::~Subscription() {
  cancel();
}

void Subscription::cancel() {
  // Emptied before the call, so a callback that re-enters cancel() finds nothing.
  auto onCancel = std::exchange(onCancel_, nullptr);
  if (onCancel) onCancel();
}

}  // namespace qtk
