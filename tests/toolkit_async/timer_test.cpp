// Timers fire at their time, periodic ones on a fixed interval, and a cancelled timer never fires.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/timer.h"

using namespace std::chrono_literals;

namespace {

class TimerTest : public ::testing::Test {
 protected:
  qtk::Duration elapsed() const { return std::chrono::duration_cast<qtk::Duration>(loop.now() - start); }

  qtk::ScopedVirtualScheduler loop;
  // Initialised from the loop, so it has to be declared after it.
  std::chrono::steady_clock::time_point start = loop.now();
};

TEST_F(TimerTest, OneShotFiresOnceAtItsDelay) {
  std::vector<qtk::Duration> firedAt;
  qtk::Timer timer;
  // Assigned to an existing variable so that the callback can ask the timer about its own state.
  timer = qtk::Timer::oneShot(18s, [&] {
    firedAt.push_back(elapsed());
    EXPECT_FALSE(timer.isActive()) << "a one-shot is spent once it runs";
  });
  EXPECT_TRUE(timer.isActive());
  loop.advance(17999ms);
  EXPECT_TRUE(firedAt.empty());
  // Runs far past the due time. The single recorded 18 s shows that the callback saw its own due
  // time, not the end of the advance, and did not repeat.
  loop.advance(1h);
  EXPECT_EQ(firedAt, (std::vector<qtk::Duration>{18s}));
  EXPECT_FALSE(timer.isActive());
}

TEST_F(TimerTest, PeriodicTicksOnAFixedInterval) {
  std::vector<qtk::Duration> ticks;
  auto heartbeat = qtk::Timer::periodic(12s, [&] { ticks.push_back(elapsed()); });
  loop.advance(50s);
  EXPECT_EQ(ticks, (std::vector<qtk::Duration>{12s, 24s, 36s, 48s}));
  EXPECT_TRUE(heartbeat.isActive());
  // Four ticks fit into 50 s; the one pending timer is the next tick, due at 60 s.
  EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST_F(TimerTest, CancelledTimerNeverFires) {
  struct Case {
    std::string name;
    // Starts the timer in `slot`, counting its runs in `fired`; returns what to do at 30 s.
    std::function<std::function<void()>(std::optional<qtk::Timer>& slot, int& fired)> arrange;
    int expectedRuns;
  };
  const std::vector<Case> cases = {
      {"one-shot cancelled before it is due",
       [](auto& slot, int& fired) {
         slot = qtk::Timer::oneShot(40s, [&fired] { ++fired; });
         return std::function<void()>([&slot] { slot->cancel(); });
       },
       0},
      {"one-shot destroyed before it is due",
       [](auto& slot, int& fired) {
         slot = qtk::Timer::oneShot(40s, [&fired] { ++fired; });
         return std::function<void()>([&slot] { slot.reset(); });
       },
       0},
      {"one-shot replaced by another timer",
       [](auto& slot, int& fired) {
         // Worth 100 so that a surviving original would stand out. The replacement starts at 30 s
         // and fires at 31 s, giving 1.
         slot = qtk::Timer::oneShot(40s, [&fired] { fired += 100; });
         return std::function<void()>([&slot, &fired] { *slot = qtk::Timer::oneShot(1s, [&fired] { ++fired; }); });
       },
       1},
      {"periodic cancelled between ticks",
       [](auto& slot, int& fired) {
         // Ticks at 12 s and 24 s before the cancel at 30 s, hence two runs.
         slot = qtk::Timer::periodic(12s, [&fired] { ++fired; });
         return std::function<void()>([&slot] { slot->cancel(); });
       },
       2},
      {"periodic cancelling itself in its third tick",
       [](auto& slot, int& fired) {
         // Reaches the timer through the slot, which is filled long before the first tick. Ticks
         // at 5, 10 and 15 s make three runs.
         slot = qtk::Timer::periodic(5s, [&slot, &fired] {
           if (++fired == 3) slot->cancel();
         });
         return std::function<void()>([] {});
       },
       3},
      {"one-shot cancelling itself in its callback",
       [](auto& slot, int& fired) {
         slot = qtk::Timer::oneShot(5s, [&slot, &fired] {
           ++fired;
           slot->cancel();
         });
         return std::function<void()>([] {});
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<qtk::Timer> slot;
    int fired = 0;
    auto at30s = c.arrange(slot, fired);
    loop.advance(30s);
    at30s();
    // An hour is long enough for a timer that survived its cancellation to show itself.
    loop.advance(1h);
    EXPECT_EQ(fired, c.expectedRuns);
    // A cancelled timer must also leave the scheduler's queue, not merely stay silent.
    EXPECT_EQ(loop.pendingTimers(), 0u);
    // The slot is empty in the case that destroys its timer.
    if (slot) {
      EXPECT_FALSE(slot->isActive());
    }
  }
}

TEST_F(TimerTest, CallbackMayReplaceItsOwnTimer) {
  // The back-off pattern: each attempt schedules the next one in the same member.
  std::vector<qtk::Duration> attempts;
  qtk::Timer retry;
  // A named std::function lets the timer callback call back into it. The wait is captured by value
  // because the parameter is gone by the time the timer fires.
  std::function<void(qtk::Duration)> scheduleAttempt = [&](qtk::Duration wait) {
    retry = qtk::Timer::oneShot(wait, [&, wait] {
      attempts.push_back(elapsed());
      // Replaces the timer whose callback is still running, so it comes last and nothing captured
      // is used after it.
      if (wait < 20s) scheduleAttempt(wait * 2);
    });
  };
  scheduleAttempt(5s);
  loop.advance(2min);
  // Waits of 5, 10 and 20 s add up to 5, 15 and 35 s; a wait of 20 s is no longer below the limit,
  // so the chain stops.
  EXPECT_EQ(attempts, (std::vector<qtk::Duration>{5s, 15s, 35s}));
  EXPECT_FALSE(retry.isActive());
}

}  // namespace
