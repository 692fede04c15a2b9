// The one source of time and of "run this later" for everything on the event loop.
// Production code runs on MainLoopScheduler (the GLib default main context); tests install a
// VirtualScheduler so a 20 s back-off takes microseconds and runs in a fixed order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qtk {

using Duration = std::chrono::milliseconds;

// Identifies a scheduled one-shot callback. 0 never names a timer.
using TimerId = std::uint64_t;

class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  virtual ~Scheduler();

  // Monotonic time for intervals and deadlines.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Wall-clock time for dates and file names.
  virtual std::chrono::system_clock::time_point wallNow() const = 0;

  // Runs `fn` once on the loop after `delay` (negative delays count as zero). Loop thread only.
  virtual TimerId schedule(Duration delay, std::function<void()> fn) = 0;
  // Unknown, fired or already cancelled ids are ignored. Loop thread only.
  virtual void cancel(TimerId id) = 0;
  // Runs `fn` on the next loop turn, after work posted earlier. Callable from any thread.
  virtual void post(std::function<void()> fn) = 0;

  // The scheduler the loop code uses; a process-wide MainLoopScheduler unless one was set.
  static Scheduler& current();
  // nullptr restores the process-wide MainLoopScheduler.
  static void setCurrent(Scheduler* scheduler);

 protected:
  // The explicitly installed scheduler, or nullptr (lets a scoped installer restore exactly).
  static Scheduler* installed();
};

// The GLib default main context. Callbacks run while that context is iterated (g_main_loop_run
// or gtk_main on the main thread). An exception escaping a callback goes to the unhandled-error
// handler instead of unwinding through GLib.
class MainLoopScheduler : public Scheduler {
 public:
  MainLoopScheduler();
  ~MainLoopScheduler() override;

  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  TimerId schedule(Duration delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void post(std::function<void()> fn) override;

 private:
  struct PostQueue;
  struct TimerData;
  static int dispatchTimer(void* data);
  static void destroyTimer(void* data);

  std::shared_ptr<PostQueue> posts_;
  std::unordered_map<TimerId, unsigned int> sources_;  // timer -> GSource id
  TimerId nextId_ = 1;
};

// Virtual time for tests. Nothing runs until the test calls advance() or runUntilIdle();
// work runs by due time, then by the order it was scheduled or posted.
class VirtualScheduler : public Scheduler {
 public:
  VirtualScheduler();
  ~VirtualScheduler() override;

  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  TimerId schedule(Duration delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void post(std::function<void()> fn) override;

  // Moves time forward by `by`, running every timer and post that falls due on the way,
  // including work scheduled while advancing.
  void advance(Duration by);
  // Runs everything already due (posts and zero-delay timers, and what they post) without
  // moving time.
  void runUntilIdle();
  // Sets the wall clock; it then moves along with advance().
  void setWallTime(std::chrono::system_clock::time_point wall);
  // Timers scheduled and neither fired nor cancelled.
  std::size_t pendingTimers() const;

  // Blocks the calling (test) thread until some work is posted, e.g. by a worker thread, or
  // `realTimeout` of real time passes. True when posted work is waiting.
  bool waitForPosted(Duration realTimeout);
  // Alternates runUntilIdle() and waitForPosted() until `condition` holds or `realTimeout`
  // of real time passes. Virtual time does not move. Returns the final value of `condition`.
  bool waitUntil(const std::function<bool()>& condition, Duration realTimeout);

 protected:
  // Discards every pending timer and post, including what discarding them posts.
  void dropPendingWork();

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
  struct Entry {
    std::function<void()> fn;
    TimerId timer = 0;  // 0 for posted work
  };

  void drainInbox();
  // Runs the earliest entry due at or before `limit`; false when there is none.
  bool runNext(std::chrono::steady_clock::time_point limit);

  std::map<Key, Entry> queue_;
  std::unordered_map<TimerId, Key> timers_;
  std::chrono::steady_clock::time_point now_;
  std::chrono::steady_clock::time_point wallAnchor_;
  std::chrono::system_clock::time_point wallAtAnchor_;
  TimerId nextTimer_ = 1;

  // Posts may come from any thread; they wait here until the loop side takes them.
  mutable std::mutex inboxMutex_;
  std::condition_variable inboxChanged_;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> inbox_;
  std::uint64_t nextSequence_ = 1;  // guarded by inboxMutex_
};

// Installs a VirtualScheduler as current for its lifetime and restores the previous one after.
//   qtk::ScopedVirtualScheduler loop;  loop.advance(10s);  (loop->advance(...) works too)
class ScopedVirtualScheduler : public VirtualScheduler {
 public:
  ScopedVirtualScheduler();
  ~ScopedVirtualScheduler() override;

  VirtualScheduler& scheduler() { return *this; }
  VirtualScheduler* operator->() { return this; }

 private:
  Scheduler* previous_;
};

}  // namespace qtk
