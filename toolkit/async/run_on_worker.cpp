#include "toolkit/async/run_on_worker.h"
#include "toolkit/async/log.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace qtk::detail {
namespace {

void runTask(gpointer data, gpointer /*poolData*/) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();  // runOnWorker's task catches the job's exceptions itself
}

GThreadPool* newPool(int threads) {
  GError* error = nullptr;
  GThreadPool* created = g_thread_pool_new(&runTask, nullptr, threads, FALSE, &error);
  if (!created) {
    logWarning(std::string("cannot create a worker pool: ") + (error ? error->message : "?"));
    g_clear_error(&error);
    std::abort();
  }
  return created;
}

GThreadPool* sharedPool() {
  // Shared, non-exclusive: GLib reuses idle threads across pools. At least four, so one long
  // job never holds back key derivation.
  static GThreadPool* const pool = [] {
    const int threads = std::max(4, static_cast<int>(g_get_num_processors()));
    GThreadPool* created = newPool(threads);
    // Keep that many threads waiting when idle (GLib keeps two): work split into parallel parts
    // (the shares of a channel epoch) then starts at once instead of waiting for new threads.
    if (g_thread_pool_get_max_unused_threads() >= 0 && g_thread_pool_get_max_unused_threads() < threads) {
      g_thread_pool_set_max_unused_threads(threads);
    }
    return created;
  }();
  return pool;
}

GThreadPool* filesPool() {
  // The writers of the preferences and of the log each write one file at a time; two threads
  // keep one of them from waiting behind the other (or behind an update package's pieces).
  static GThreadPool* const pool = newPool(2);
  return pool;
}

}  // namespace

void submitToWorkerPool(WorkerPool pool, std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  GError* error = nullptr;
  if (!g_thread_pool_push(pool == WorkerPool::files ? filesPool() : sharedPool(), owned, &error)) {
    // The task stays queued and runs once a worker thread can be started.
    logWarning(std::string("cannot start a worker thread: ") + (error ? error->message : "?"));
    g_clear_error(&error);
  }
}

}  // namespace qtk::detail
