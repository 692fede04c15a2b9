// A test that gets stuck ends with a message saying what it waited for, well before ctest's
// own time limit would end it without one. Every test process arms it from the shared main.
//
// Waits in the test helpers (the loop pump, screenshots, helper commands) leave a note while
// they last. When a test runs past its limit the watchdog prints the test's name, that note
// (or that the test was inside some library call instead) and the main thread's stack, then
// aborts. The limit is QUATRIMA_TEST_WATCHDOG_SECONDS (default 200; 0 turns it off, e.g.
// under a debugger).
#pragma once

#include <array>
#include <source_location>
#include <string_view>

namespace quatrima::test {

// Notes what the test waits for while it lives; nested notes restore the outer one.
class WaitingFor {
 public:
  WaitingFor(std::string_view what, std::source_location where = std::source_location::current());
  ~WaitingFor();
  WaitingFor(const WaitingFor&) = delete;
  WaitingFor& operator=(const WaitingFor&) = delete;

 private:
  std::array<char, 384> outer_{};
};

// Registers the per-test time limit with GoogleTest (once, from main).
void installTestWatchdog();

}  // namespace quatrima::test
