#include <glib.h>

#include <vector>

#include "toolkit/async/scheduler.h"
#include "toolkit/async/unhandled_error.h"
#include "toolkit/async/worker_holds.h"

namespace qtk {
namespace {

void runGuarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    reportUnhandledError(std::current_exception());
  }
}

}  // namespace

// Posted work waits here; one idle source drains it per loop turn. Shared with that source so
// posting stays safe while the scheduler object goes away.
struct MainLoopScheduler::PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool dispatchPending = false;

  static gboolean dispatch(gpointer data) {
    auto& queue = **static_cast<std::shared_ptr<PostQueue>*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue.mutex);
      batch.swap(queue.items);
      queue.dispatchPending = false;
    }
    // Work posted by this batch waits for the next turn.
    for (const auto& fn : batch) runGuarded(fn);
    return G_SOURCE_REMOVE;
  }

  static void release(gpointer data) { delete static_cast<std::shared_ptr<PostQueue>*>(data); }
};

struct MainLoopScheduler::TimerData {
  MainLoopScheduler* owner;
  TimerId id;
  std::function<void()> fn;
};

MainLoopScheduler::MainLoopScheduler() : posts_(std::make_shared<PostQueue>()) {}

MainLoopScheduler::~MainLoopScheduler() {
  detail::waitForWorkers(this);
  // Removing a source frees its TimerData through destroyTimer.
  auto sources = std::move(sources_);
  for (const auto& [id, source] : sources) g_source_remove(source);
}

std::chrono::steady_clock::time_point MainLoopScheduler::now() const {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point MainLoopScheduler::wallNow() const {
  return std::chrono::system_clock::now();
}

TimerId MainLoopScheduler::schedule(Duration delay, std::function<void()> fn) {
  const TimerId id = nextId_++;
  const auto count = delay.count();
  const guint interval = count <= 0 ? 0u : count >= G_MAXUINT ? G_MAXUINT : static_cast<guint>(count);
  auto* data = new TimerData{this, id, std::move(fn)};
  sources_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &MainLoopScheduler::dispatchTimer, data,
                                    &MainLoopScheduler::destroyTimer);
  return id;
}

void MainLoopScheduler::cancel(TimerId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;  // fired, cancelled or never ours
  const guint source = it->second;
  sources_.erase(it);
  g_source_remove(source);
}

int MainLoopScheduler::dispatchTimer(void* data) {
  auto* timer = static_cast<TimerData*>(data);
  // Forget the source first: cancelling it from inside its own callback is then a no-op.
  timer->owner->sources_.erase(timer->id);
  runGuarded(timer->fn);
  return G_SOURCE_REMOVE;
}

void MainLoopScheduler::destroyTimer(void* data) {
  delete static_cast<TimerData*>(data);
}

void MainLoopScheduler::post(std::function<void()> fn) {
  {
    std::lock_guard lock(posts_->mutex);
    posts_->items.push_back(std::move(fn));
    if (posts_->dispatchPending) return;
    posts_->dispatchPending = true;
  }
  // g_idle_add_full attaches to the default context under GLib's own lock and wakes it up,
  // so this is safe from any thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, &PostQueue::dispatch, new std::shared_ptr<PostQueue>(posts_),
                  &PostQueue::release);
}

}  // namespace qtk
