// What a view last showed, so its binding touches the view only when that changed: most client
// notifications (a heartbeat, a message in a channel nobody looks at) change nothing a given
// view shows. Compare the snapshot's shared lists by identity (`ImmutableList::sameAs`), which
// is a pointer comparison.
#pragma once

#include <optional>
#include <utility>

namespace quatrima {

template <class T>
class ShownValue {
 public:
  // True, and remembered, when `now` differs from what was shown or nothing was shown yet.
  bool changed(const T& now) {
    if (shown_ && *shown_ == now) return false;
    shown_ = now;
    return true;
  }
  // The next `changed` answers true whatever it gets.
  void forget() { shown_.reset(); }

 private:
  std::optional<T> shown_;
};

}  // namespace quatrima
