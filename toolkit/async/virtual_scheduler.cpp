#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"
#include "toolkit/async/worker_holds.h"

namespace qtk {
namespace {

// Virtual time starts well away from zero so "time_point{}" never looks like a recent moment.
constexpr auto kVirtualEpoch = std::chrono::steady_clock::time_point{} + std::chrono::hours(24);
// A fixed wall clock keeps dates and file names in tests reproducible: 2024-01-01 09:00:00 UTC.
constexpr auto kDefaultWallTime = std::chrono::system_clock::time_point{} + std::chrono::seconds(1704099600);

}  // namespace

VirtualScheduler::VirtualScheduler()
    : now_(kVirtualEpoch), wallAnchor_(kVirtualEpoch), wallAtAnchor_(kDefaultWallTime) {}

VirtualScheduler::~VirtualScheduler() {
  dropPendingWork();
}

void VirtualScheduler::dropPendingWork() {
  // A worker job still running would post into freed memory; its post is dropped below instead.
  detail::waitForWorkers(this);
  // Destroying pending work can post more (an unanswered reply, an unobserved failure): while
  // this scheduler is current that lands in its own inbox, so repeat until nothing is left.
  // Done before any member goes away; such posts would otherwise reach freed memory.
  for (;;) {
    std::map<Key, Entry> queue;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> inbox;
    queue.swap(queue_);
    timers_.clear();
    {
      std::lock_guard lock(inboxMutex_);
      inbox.swap(inbox_);
    }
    if (queue.empty() && inbox.empty()) return;
  }  // `queue` and `inbox` are destroyed here, outside the lock
}

std::chrono::steady_clock::time_point VirtualScheduler::now() const {
  return now_;
}

std::chrono::system_clock::time_point VirtualScheduler::wallNow() const {
  return wallAtAnchor_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - wallAnchor_);
}

void VirtualScheduler::setWallTime(std::chrono::system_clock::time_point wall) {
  wallAnchor_ = now_;
  wallAtAnchor_ = wall;
}

TimerId VirtualScheduler::schedule(Duration delay, std::function<void()> fn) {
  std::uint64_t sequence;
  {
    std::lock_guard lock(inboxMutex_);
    sequence = nextSequence_++;
  }
  const TimerId id = nextTimer_++;
  const Key key{now_ + std::max(delay, Duration::zero()), sequence};
  queue_.emplace(key, Entry{std::move(fn), id});
  timers_.emplace(id, key);
  return id;
}

void VirtualScheduler::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  queue_.erase(it->second);
  timers_.erase(it);
}

void VirtualScheduler::post(std::function<void()> fn) {
  {
    std::lock_guard lock(inboxMutex_);
    inbox_.emplace_back(nextSequence_++, std::move(fn));
  }
  inboxChanged_.notify_all();
}

void VirtualScheduler::drainInbox() {
  std::deque<std::pair<std::uint64_t, std::function<void()>>> arrived;
  {
    std::lock_guard lock(inboxMutex_);
    arrived.swap(inbox_);
  }
  // Posted work is due now; its sequence number keeps it in posting order.
  for (auto& [sequence, fn] : arrived) queue_.emplace(Key{now_, sequence}, Entry{std::move(fn), 0});
}

bool VirtualScheduler::runNext(std::chrono::steady_clock::time_point limit) {
  drainInbox();
  auto it = queue_.begin();
  if (it == queue_.end() || it->first.first > limit) return false;
  const auto due = it->first.first;
  Entry entry = std::move(it->second);
  queue_.erase(it);
  if (entry.timer != 0) timers_.erase(entry.timer);
  if (due > now_) now_ = due;
  try {
    entry.fn();
  } catch (...) {
    reportUnhandledError(std::current_exception());
  }
  return true;
}

void VirtualScheduler::advance(Duration by) {
  const auto target = now_ + std::max(by, Duration::zero());
  while (runNext(target)) {
  }
  if (target > now_) now_ = target;
}

void VirtualScheduler::runUntilIdle() {
  while (runNext(now_)) {
  }
}

std::size_t VirtualScheduler::pendingTimers() const {
  return timers_.size();
}

bool VirtualScheduler::waitForPosted(Duration realTimeout) {
  std::unique_lock lock(inboxMutex_);
  return inboxChanged_.wait_for(lock, realTimeout, [this] { return !inbox_.empty(); });
}

bool VirtualScheduler::waitUntil(const std::function<bool()>& condition, Duration realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    runUntilIdle();
    if (condition()) return true;
    const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    if (left <= Duration::zero() || !waitForPosted(left)) {
      runUntilIdle();
      return condition();
    }
  }
}

}  // namespace qtk
