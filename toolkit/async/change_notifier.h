// Synchronous change notification for UI state: the model calls notifyListeners() after a
// change and every listener runs right away, in the order it was added.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "toolkit/async/subscription.h"

namespace qtk {

using ListenerId = std::uint64_t;

class ChangeNotifier {
 public:
  using ListenerId = qtk::ListenerId;

  ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;
  virtual ~ChangeNotifier();

  ListenerId addListener(std::function<void()> listener);
  // The same listener, removed when the returned handle goes away or is cancelled. The handle
  // may outlive the notifier, so owners need not remove listeners by hand in member order.
  [[nodiscard]] Subscription listen(std::function<void()> listener);
  // Unknown or already removed ids are ignored.
  void removeListener(ListenerId id);
  bool hasListeners() const;
  // Drops every listener; a notification already running calls none of them any more.
  void removeAllListeners();

  // Calls the listeners present when notification starts and not removed before their turn.
  // Listeners may add or remove listeners (themselves included) and may even destroy the
  // notifier. A throwing listener goes to the unhandled-error handler; the rest still run.
  void notifyListeners();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// A single value that notifies when it changes.
template <class T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)) {}

  const T& value() const { return value_; }

  // Notifies only when the new value differs.
  void setValue(T value) {
    if (value_ == value) return;
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace qtk
