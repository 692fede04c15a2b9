#include "toolkit/async/subscription.h"

#include <utility>

namespace qtk {

Subscription::Subscription(std::function<void()> onCancel) : _onCancel(std::move(onCancel)) {}

Subscription::Subscription(Subscription&& other) noexcept : _onCancel(std::exchange(other._onCancel, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    _onCancel = std::exchange(other._onCancel, nullptr);
  }
  return *this;
}

Subscription::~Subscription() {
  cancel();
}

void Subscription::cancel() {
  auto onCancel = std::exchange(_onCancel, nullptr);
  if (onCancel) onCancel();
}

}  // namespace qtk
