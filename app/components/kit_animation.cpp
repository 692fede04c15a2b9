/*
 * Drives progress from the scheduler's clock: start() reports 0 at once, then a periodic timer
 * calls step() until progress reaches 1.
 */
#include "app/components/kit_animation.h"

#include <algorithm>

#include "toolkit/async/scheduler.h"

namespace quatrima::ui {
namespace {

// About one screen frame.
constexpr std::chrono::milliseconds kStep{16};

}  // namespace

void KitAnimation::start(std::chrono::milliseconds duration, std::function<void(double)> onValue,
                         std::function<void()> onDone) {
  startedAt_ = qtk::Scheduler::current().now();
  duration_ = duration;
  onValue_ = std::move(onValue);
  onDone_ = std::move(onDone);
  ticker_ = qtk::Timer::periodic(kStep, [this] { step(); });
  if (onValue_) onValue_(0);
}

void KitAnimation::stop() { ticker_.cancel(); }

void KitAnimation::step() {
  const auto elapsed = qtk::Scheduler::current().now() - startedAt_;
  // Progress comes from elapsed time, not counted ticks: over 100 ms, a tick at 48 gives 0.48 and
  // one at 112 is capped to 1. A zero duration ends on the first tick.
  const double t = duration_.count() <= 0 ? 1.0
                                          : std::min(1.0, std::chrono::duration<double, std::milli>(elapsed).count() /
                                                              static_cast<double>(duration_.count()));
  if (onValue_) onValue_(t);
  if (t < 1.0) return;
  // Cancelled before onDone runs, so running() is already false inside it.
  ticker_.cancel();
  // The callback may start a new run or destroy this object: take it out first.
  auto done = std::move(onDone_);
  onDone_ = nullptr;
  if (done) done();
}

}  // namespace quatrima::ui
