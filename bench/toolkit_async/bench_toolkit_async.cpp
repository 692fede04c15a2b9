// Costs of the loop primitives every asynchronous call pays: an await round trip, a post
// through the real GLib loop, a timer scheduled and cancelled, a request with a time-out.
#include <glib.h>

#include <chrono>
#include <cstdio>

#include "toolkit/async/future.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock at the moment of the call, so it has to follow the measured work directly. 50 ms
// spent on 1,000,000 rounds comes out as 50 ns.
double nanosPer(Clock::time_point start, long count) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(count);
}

qtk::Future<long> awaitReadyMany(long count) {
  long sum = 0;
  for (long i = 0; i < count; ++i) sum += co_await qtk::Future<long>::ready(i);
  co_return sum;
}

// The completer comes in by value, so the coroutine frame holds its own copy for as long as it is
// suspended on the reply.
qtk::Future<int> requestWithLimit(qtk::Completer<int> reply) {
  co_return co_await qtk::withTimeout(reply.future(), 10s);
}

}  // namespace

int main() {
  {
    qtk::ScopedVirtualScheduler loop;
    const long count = 1'000'000;
    const auto start = Clock::now();
    auto done = awaitReadyMany(count);
    loop.runUntilIdle();
    std::printf("await of a ready future (virtual loop): %.0f ns\n", nanosPer(start, count));
    (void)done.get();
  }
  {
    qtk::ScopedVirtualScheduler loop;
    const long count = 200'000;
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
      qtk::Completer<int> reply;
      auto result = requestWithLimit(reply);
      // Completed before the loop is run, so the request ends by its reply and not by the 10 s
      // limit.
      reply.complete(1);
      loop.runUntilIdle();
    }
    std::printf("request with a 10 s time-out, answered (virtual loop): %.0f ns\n", nanosPer(start, count));
  }
  {
    qtk::MainLoopScheduler scheduler;
    GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);
    const long count = 1'000'000;
    long ran = 0;
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
      // Every task is queued before the loop starts, so the figure covers queueing and running.
      // The last task brings ran to count and quits the loop; without it g_main_loop_run would not
      // return.
      scheduler.post([&] {
        if (++ran == count) g_main_loop_quit(mainLoop);
      });
    }
    g_main_loop_run(mainLoop);
    std::printf("post through the GLib main loop: %.0f ns\n", nanosPer(start, count));

    const long timers = 200'000;
    const auto timerStart = Clock::now();
    // Each timer is cancelled right after it is scheduled, while the loop is not running, so no
    // callback fires and only the bookkeeping is timed.
    for (long i = 0; i < timers; ++i) scheduler.cancel(scheduler.schedule(10s, [] {}));
    std::printf("GLib timer scheduled and cancelled: %.0f ns\n", nanosPer(timerStart, timers));
    g_main_loop_unref(mainLoop);
  }
  return 0;
}
