// A counter that repaints only what listens to it (speaking rings, level meters, the overlay)
// without a full client notification. Once disposed it neither counts nor notifies.
#pragma once

#include <cstdint>

#include "toolkit/async/change_notifier.h"

namespace quatrima {

class TickCounter : public qtk::ChangeNotifier {
 public:
  std::int64_t value() const { return value_; }

  void bump() {
    if (disposed_) return;
    ++value_;
    notifyListeners();
  }

  void dispose() { disposed_ = true; }
  bool disposed() const { return disposed_; }

 private:
  std::int64_t value_ = 0;
  bool disposed_ = false;
};

}  // namespace quatrima
