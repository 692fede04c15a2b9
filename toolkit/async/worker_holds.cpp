#include "toolkit/async/worker_holds.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "toolkit/async/log.h"

namespace qtk::detail {
namespace {

// Process-wide, never destroyed: a worker may release during static destruction. Kept apart
// from the schedulers so a release never touches the scheduler it released.
struct Holds {
  std::mutex mutex;
  std::condition_variable released;
  std::unordered_map<const Scheduler*, std::size_t> count;
};

Holds& holds() {
  static Holds* const all = new Holds();
  return *all;
}

}  // namespace

void holdForWorker(const Scheduler* scheduler) {
  std::lock_guard lock(holds().mutex);
  ++holds().count[scheduler];
}

void releaseFromWorker(const Scheduler* scheduler) {
  Holds& all = holds();
  {
    std::lock_guard lock(all.mutex);
    auto it = all.count.find(scheduler);
    if (it == all.count.end()) return;
    if (--it->second > 0) return;
    all.count.erase(it);
  }
  all.released.notify_all();
}

void waitForWorkers(const Scheduler* scheduler) {
  Holds& all = holds();
  std::unique_lock lock(all.mutex);
  const auto free = [&] { return all.count.find(scheduler) == all.count.end(); };
  // A job that never ends would hang the destructor silently; say why once.
  if (all.released.wait_for(lock, std::chrono::seconds(10), free)) return;
  logWarning("a scheduler goes away while worker jobs will still post to it; waiting for them");
  all.released.wait(lock, free);
}

}  // namespace qtk::detail
