#include "toolkit/async/scheduler.h"

#include <atomic>

namespace qtk {
namespace {

std::atomic<Scheduler*> g_installed{nullptr};

}  // namespace

Scheduler::~Scheduler() {
  // A scheduler that dies while installed must not stay reachable through current().
  Scheduler* self = this;
  g_installed.compare_exchange_strong(self, nullptr);
}

Scheduler& Scheduler::current() {
  if (Scheduler* installed = g_installed.load(std::memory_order_acquire)) return *installed;
  // Never destroyed: loop callbacks may still run during static destruction.
  static MainLoopScheduler* const mainLoop = new MainLoopScheduler();
  return *mainLoop;
}

void Scheduler::setCurrent(Scheduler* scheduler) {
  g_installed.store(scheduler, std::memory_order_release);
}

Scheduler* Scheduler::installed() {
  return g_installed.load(std::memory_order_acquire);
}

ScopedVirtualScheduler::ScopedVirtualScheduler() : previous_(installed()) {
  setCurrent(this);
}

ScopedVirtualScheduler::~ScopedVirtualScheduler() {
  // Still current here: what the dropped work posts stays ours instead of reaching the
  // scheduler of whoever comes next.
  dropPendingWork();
  setCurrent(previous_);
}

}  // namespace qtk
