// A listening registration that ends when the object goes away (or on cancel()).
#pragma once

#include <functional>

namespace qtk {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> onCancel);
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept;
  // Cancels the registration this one held before.
  Subscription& operator=(Subscription&& other) noexcept;
  ~Subscription();

  // Stops delivery; safe to call again, also from inside the listener.
  void cancel();
  // True until cancel() (or a move away).
  bool isActive() const { return static_cast<bool>(onCancel_); }

 private:
  std::function<void()> onCancel_;
};

}  // namespace qtk
