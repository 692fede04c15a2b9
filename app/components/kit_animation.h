// A value moving from 0 to 1 over a fixed time on the app's scheduler, so motion follows the
// same clock as everything else (virtual time in tests).
#pragma once

#include <chrono>
#include <functional>

#include "toolkit/async/timer.h"

namespace quatrima::ui {

class KitAnimation {
 public:
  // `onValue` gets the raw progress (0..1) on every step and 1 at the end; `onDone` runs once
  // after the last step. Starting again restarts; destroying stops without `onDone`.
  void start(std::chrono::milliseconds duration, std::function<void(double)> onValue,
             std::function<void()> onDone = {});
  void stop();
  bool running() const { return ticker_.isActive(); }

 private:
  void step();

  qtk::Timer ticker_;
  std::chrono::steady_clock::time_point startedAt_;
  std::chrono::milliseconds duration_{0};
  std::function<void(double)> onValue_;
  std::function<void()> onDone_;
};

}  // namespace quatrima::ui
