// Driving the event loop from a test.
//
// Real sockets (libsoup, the fake server) live on the GLib default main context; the client's
// timers, posts and coroutine resumptions live on qtk::Scheduler::current(). In a real-time
// test that scheduler is the MainLoopScheduler, which is the same GLib context, so pumping GLib
// is enough. In a virtual-time test a qtk::VirtualScheduler owns every timer and post while
// GLib still carries the socket traffic. The pattern for those tests:
//
//   qtk::ScopedVirtualScheduler time;          // timers and posts now wait for the test
//   FakeServer server;  ... client.connect();
//   ASSERT_TRUE(pumpUntil([&] { return server.countOfType("resume") == 1; }, &time));
//   time.advance(12s);                         // fire the timers that are due, nothing else
//   pumpFor(50ms, &time);                      // let the frames they sent travel
//
// pumpUntil alternates between the scheduler's posted work (runUntilIdle: no virtual time
// passes) and one GLib iteration, blocking at most a few milliseconds when both are idle,
// until the condition holds or the real-time guard runs out. Virtual time only moves when the
// test calls advance(), so a timer can never fire behind the test's back while it waits for a
// socket.
#pragma once

#include <chrono>
#include <functional>
#include <source_location>

namespace qtk {
class VirtualScheduler;
}

namespace quatrima::test {

using namespace std::chrono_literals;

// Pumps until `done` holds; false when `realTimeout` of wall-clock time passed first. `where`
// names the caller in the watchdog's message should a single loop turn never come back.
bool pumpUntil(const std::function<bool()>& done, qtk::VirtualScheduler* virtualTime = nullptr,
               std::chrono::milliseconds realTimeout = 5s,
               std::source_location where = std::source_location::current());

// Pumps for a fixed amount of wall-clock time (lets in-flight frames arrive).
void pumpFor(std::chrono::milliseconds realTime, qtk::VirtualScheduler* virtualTime = nullptr,
             std::source_location where = std::source_location::current());

// Dispatches what is ready now until nothing is, or `limit` of wall-clock time has passed: on a
// busy machine a periodic timer can fall behind and be ready on every turn, so "until nothing
// is ready" alone may never end.
void drainPending(std::chrono::milliseconds limit = 1s,
                  std::source_location where = std::source_location::current());

}  // namespace quatrima::test
