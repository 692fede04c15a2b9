#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"

namespace qtk {
namespace {

// Virtual time starts well away from zero so "time_point{}" never looks like a recent moment.
constexpr auto kVirtualEpoch = std::chrono::steady_clock::time_point{} + std::chrono::hours(24);
// A fixed wall clock keeps dates and file names in tests reproducible: 2024-01-01 09:00:00 UTC.
constexpr auto kDefaultWallTime = std::chrono::system_clock::time_point{} + std::chrono::seconds(1704099600);

}  // namespace

VirtualScheduler::VirtualScheduler()
    : _now(kVirtualEpoch), _wallAnchor(kVirtualEpoch), _wallAtAnchor(kDefaultWallTime) {}

VirtualScheduler::~VirtualScheduler() {
  dropPendingWork();
}

void VirtualScheduler::dropPendingWork() {
  // Destroying pending work can post more (an unanswered reply, an unobserved failure): while
  // this scheduler is current that lands in its own inbox, so repeat until nothing is left.
  // Done before any member goes away; such posts would otherwise reach freed memory.
  for (;;) {
    std::map<Key, Entry> queue;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> inbox;
    queue.swap(_queue);
    _timers.clear();
    {
      std::lock_guard lock(_inboxMutex);
      inbox.swap(_inbox);
    }
    if (queue.empty() && inbox.empty()) return;
  }  // `queue` and `inbox` are destroyed here, outside the lock
}

std::chrono::steady_clock::time_point VirtualScheduler::now() const {
  return _now;
}

std::chrono::system_clock::time_point VirtualScheduler::wallNow() const {
  return _wallAtAnchor + std::chrono::duration_cast<std::chrono::system_clock::duration>(_now - _wallAnchor);
}

void VirtualScheduler::setWallTime(std::chrono::system_clock::time_point wall) {
  _wallAnchor = _now;
  _wallAtAnchor = wall;
}

TimerId VirtualScheduler::schedule(Duration delay, std::function<void()> fn) {
  std::uint64_t sequence;
  {
    std::lock_guard lock(_inboxMutex);
    sequence = _nextSequence++;
  }
  const TimerId id = _nextTimer++;
  const Key key{_now + std::max(delay, Duration::zero()), sequence};
  _queue.emplace(key, Entry{std::move(fn), id});
  _timers.emplace(id, key);
  return id;
}

void VirtualScheduler::cancel(TimerId id) {
  auto it = _timers.find(id);
  if (it == _timers.end()) return;
  _queue.erase(it->second);
  _timers.erase(it);
}

void VirtualScheduler::post(std::function<void()> fn) {
  {
    std::lock_guard lock(_inboxMutex);
    _inbox.emplace_back(_nextSequence++, std::move(fn));
  }
  _inboxChanged.notify_all();
}

void VirtualScheduler::drainInbox() {
  std::deque<std::pair<std::uint64_t, std::function<void()>>> arrived;
  {
    std::lock_guard lock(_inboxMutex);
    arrived.swap(_inbox);
  }
  // Posted work is due now; its sequence number keeps it in posting order.
  for (auto& [sequence, fn] : arrived) _queue.emplace(Key{_now, sequence}, Entry{std::move(fn), 0});
}

bool VirtualScheduler::runNext(std::chrono::steady_clock::time_point limit) {
  drainInbox();
  auto it = _queue.begin();
  if (it == _queue.end() || it->first.first > limit) return false;
  const auto due = it->first.first;
  Entry entry = std::move(it->second);
  _queue.erase(it);
  if (entry.timer != 0) _timers.erase(entry.timer);
  if (due > _now) _now = due;
  try {
    entry.fn();
  } catch (...) {
    reportUnhandledError(std::current_exception());
  }
  return true;
}

void VirtualScheduler::advance(Duration by) {
  const auto target = _now + std::max(by, Duration::zero());
  while (runNext(target)) {
  }
  if (target > _now) _now = target;
}

void VirtualScheduler::runUntilIdle() {
  while (runNext(_now)) {
  }
}

std::size_t VirtualScheduler::pendingTimers() const {
  return _timers.size();
}

bool VirtualScheduler::waitForPosted(Duration realTimeout) {
  std::unique_lock lock(_inboxMutex);
  return _inboxChanged.wait_for(lock, realTimeout, [this] { return !_inbox.empty(); });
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
