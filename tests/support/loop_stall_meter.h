// How long the GLib loop was kept from its other work: a high-priority 1 ms timeout notes the
// longest time between two of its runs, in wall time and in the loop thread's own CPU time.
// The CPU figure grows only with work done on the loop, not while a busy machine holds the
// thread back, so a test can bound it tightly; the wall figure also sees the loop waiting.
// Header only, for tests and benchmarks; construct and read on the loop thread.
#pragma once

#include <glib.h>
#include <time.h>

#include <algorithm>
#include <chrono>

namespace quatrima::test {

class LoopStallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  LoopStallMeter() : lastWall_(Clock::now()), lastCpu_(threadCpuTime()) {
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &LoopStallMeter::tick, this, nullptr);
  }
  ~LoopStallMeter() { g_source_remove(source_); }
  LoopStallMeter(const LoopStallMeter&) = delete;
  LoopStallMeter& operator=(const LoopStallMeter&) = delete;

  Clock::duration longestWall() const { return longestWall_; }
  std::chrono::nanoseconds longestCpu() const { return longestCpu_; }

  static std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<LoopStallMeter*>(data);
    const Clock::time_point wall = Clock::now();
    const std::chrono::nanoseconds cpu = threadCpuTime();
    self->longestWall_ = std::max(self->longestWall_, wall - self->lastWall_);
    self->longestCpu_ = std::max(self->longestCpu_, cpu - self->lastCpu_);
    self->lastWall_ = wall;
    self->lastCpu_ = cpu;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  Clock::time_point lastWall_;
  std::chrono::nanoseconds lastCpu_;
  Clock::duration longestWall_{};
  std::chrono::nanoseconds longestCpu_{};
};

}  // namespace quatrima::test
