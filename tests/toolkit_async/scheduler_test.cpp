// The virtual-time scheduler tests rely on, and one real run of the GLib main loop.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

using namespace std::chrono_literals;

namespace {

TEST(VirtualSchedulerTest, RunsByDueTimeThenInsertionIncludingWorkAddedWhileAdvancing) {
  qtk::VirtualScheduler loop;
  const auto start = loop.now();
  std::vector<std::string> order;
  // Records a name with the virtual milliseconds since the start, so one string checks both order
  // and time: "B@10" ran at 10 ms.
  auto at = [&](const std::string& name) {
    order.push_back(name + "@" + std::to_string(std::chrono::duration_cast<qtk::Duration>(loop.now() - start).count()));
  };

  loop.schedule(20ms, [&] {
    at("A");
    loop.schedule(15ms, [&] { at("late"); });  // due at 35 ms: outside this advance
  });
  loop.schedule(10ms, [&] {
    at("B");
    loop.schedule(5ms, [&] { at("E"); });  // due at 15 ms: still inside
    loop.post([&] { at("P"); });
  });
  loop.schedule(10ms, [&] { at("C"); });
  loop.post([&] { at("D"); });
  // Only the three scheduled items count as timers; the posted D does not.
  EXPECT_EQ(loop.pendingTimers(), 3u);

  loop.advance(20ms);
  // D was posted, so it runs before time moves. B and C share 10 ms and keep their insertion
  // order. P is posted while B runs and so queues behind C, which was already due. E falls due at
  // 10 + 5 = 15, and A at exactly 20 still belongs to the advance.
  EXPECT_EQ(order, (std::vector<std::string>{"D@0", "B@10", "C@10", "P@10", "E@15", "A@20"}));
  EXPECT_EQ(loop.now() - start, 20ms);
  EXPECT_EQ(loop.pendingTimers(), 1u);

  // "late" was scheduled at 20 ms for 15 ms later. This stops at 34, one short of it, and the next
  // step reaches 35.
  loop.advance(14ms);
  EXPECT_EQ(order.size(), 6u);
  loop.advance(1ms);
  EXPECT_EQ(order.back(), "late@35");
}

TEST(VirtualSchedulerTest, RunUntilIdleRunsDueWorkWithoutMovingTime) {
  qtk::VirtualScheduler loop;
  const auto start = loop.now();
  int ran = 0;
  loop.schedule(0ms, [&] { ++ran; });
  loop.schedule(1ms, [&] { ran += 100; });
  // Work posted by posted work runs in the same call. With the 0 ms timer that makes 2; the 1 ms
  // timer would have added 100.
  loop.post([&] { loop.post([&] { ++ran; }); });
  loop.runUntilIdle();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(loop.now(), start);
}

TEST(VirtualSchedulerTest, CancelledWorkNeverRunsAndCancelIsHarmlessOtherwise) {
  qtk::VirtualScheduler loop;
  int ran = 0;
  // Adds 100 rather than 1, so a cancelled timer that ran anyway could not be mistaken for the one
  // meant to fire.
  const auto cancelled = loop.schedule(5ms, [&] { ran += 100; });
  const auto fired = loop.schedule(1ms, [&] { ++ran; });
  loop.cancel(cancelled);
  EXPECT_EQ(loop.pendingTimers(), 1u);
  loop.advance(10ms);
  // Cancels a timer that has already fired, one that was already cancelled, and an arbitrary
  // number; none may disturb the scheduler.
  loop.cancel(fired);
  loop.cancel(cancelled);
  loop.cancel(12345);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(VirtualSchedulerTest, WallClockMovesWithVirtualTime) {
  qtk::VirtualScheduler loop;
  const auto wall = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20000);
  loop.setWallTime(wall);
  loop.advance(std::chrono::hours(24 * 7));
  EXPECT_EQ(loop.wallNow(), wall + std::chrono::hours(24 * 7));
}

TEST(VirtualSchedulerTest, PostFromAnotherThreadWakesTheWaitingTest) {
  qtk::VirtualScheduler loop;
  // With nothing posted, the wait gives up after its timeout and returns false.
  EXPECT_FALSE(loop.waitForPosted(10ms)) << "nothing posted yet";

  std::atomic<bool> ranOnLoop{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(20ms);
    loop.post([&] { ranOnLoop = true; });
  });
  // Five seconds is only an upper bound; the post made after about 20 ms ends the wait.
  EXPECT_TRUE(loop.waitForPosted(5s));
  EXPECT_FALSE(ranOnLoop) << "posted work runs only when the test turns the loop";
  loop.runUntilIdle();
  EXPECT_TRUE(ranOnLoop);
  // A std::thread must be joined before it is destroyed. The checks above are EXPECTs, which do
  // not return early, so this line is reached even when one fails.
  worker.join();
}

TEST(VirtualSchedulerTest, ScopedSchedulersNestAndRestore) {
  qtk::Scheduler* outside = &qtk::Scheduler::current();
  {
    qtk::ScopedVirtualScheduler outer;
    EXPECT_EQ(&qtk::Scheduler::current(), &outer.scheduler());
    {
      qtk::ScopedVirtualScheduler inner;
      EXPECT_EQ(&qtk::Scheduler::current(), &inner.scheduler());
    }
    EXPECT_EQ(&qtk::Scheduler::current(), &outer.scheduler());
  }
  EXPECT_EQ(&qtk::Scheduler::current(), outside);
}

// Pending work that posts as it is destroyed, like an unanswered channel reply does.
struct PostsWhenDestroyed {
  PostsWhenDestroyed() = default;
  // Copies share one counter, so a post from whichever copy dies, temporaries included, shows up
  // in the same place.
  PostsWhenDestroyed(const PostsWhenDestroyed& other) : posted(other.posted) {}
  ~PostsWhenDestroyed() {
    // The task holds its own reference to the counter and can run after this object is gone. An
    // empty pointer turns the posting off.
    if (posted) qtk::Scheduler::current().post([count = posted] { ++*count; });
  }
  std::shared_ptr<int> posted = std::make_shared<int>(0);
};

TEST(VirtualSchedulerTest, WorkLeftPendingDiesWithItsScheduler) {
  qtk::ScopedVirtualScheduler outer;
  PostsWhenDestroyed probe;
  const auto posted = probe.posted;
  {
    qtk::ScopedVirtualScheduler inner;
    inner->schedule(1s, [probe] {});
    inner->post([probe] {});
  }
  // Had the inner scheduler's leftovers posted here when they were dropped, this turn would run
  // them and raise the counter.
  outer.runUntilIdle();
  EXPECT_EQ(*posted, 0) << "a finished scheduler's leftovers must not run on the next one";

  // Installed by hand: what dropping its work posts must not reach a half-destroyed scheduler.
  {
    qtk::VirtualScheduler bare;
    qtk::Scheduler::setCurrent(&bare);
    bare.schedule(1s, [probe] {});
  }
  // Puts the outer scheduler back by hand, since the bare one was installed without a scope
  // object, then turns it to expose any stray post.
  qtk::Scheduler::setCurrent(&outer);
  outer.runUntilIdle();
  EXPECT_EQ(*posted, 0);
  probe.posted.reset();  // the probe itself goes quietly
}

// A short real run of the GLib default main context.
TEST(MainLoopSchedulerTest, TimersAndPostsFromAThreadRunOnTheLoopThread) {
  std::vector<std::exception_ptr> unhandled;
  qtk::setUnhandledErrorHandler([&](std::exception_ptr error) { unhandled.push_back(error); });
  GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);
  {
    qtk::MainLoopScheduler scheduler;
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::string> events;
    std::thread::id postedOn;
    // Plain bools are enough, because both are written by callbacks on the loop thread.
    bool timerFired = false, threadPostRan = false;
    // Called by both the timer and the thread's post, so whichever comes last ends the loop.
    auto quitWhenDone = [&] {
      if (timerFired && threadPostRan) g_main_loop_quit(mainLoop);
    };

    const auto cancelled = scheduler.schedule(5ms, [&] { events.push_back("cancelled timer"); });
    scheduler.cancel(cancelled);
    scheduler.post([&] { events.push_back("post 1"); });
    scheduler.post([&] { events.push_back("post 2"); });
    // The exception has to be caught before it reaches GLib's C code. The loop carries on, and the
    // handler receives this one error.
    scheduler.post([] { throw std::runtime_error("escaped"); });

    const auto start = scheduler.now();
    qtk::Duration firedAfter{0};
    const auto timer = scheduler.schedule(30ms, [&] {
      firedAfter = std::chrono::duration_cast<qtk::Duration>(scheduler.now() - start);
      timerFired = true;
      quitWhenDone();
    });
    std::thread worker([&] {
      std::this_thread::sleep_for(10ms);
      scheduler.post([&] {
        postedOn = std::this_thread::get_id();
        threadPostRan = true;
        quitWhenDone();
      });
    });
    // A generous guard keeps a broken build from hanging.
    const auto guard = scheduler.schedule(10s, [&] {
      events.push_back("guard");
      g_main_loop_quit(mainLoop);
    });
    // Blocks until a callback quits the loop. The worker is joined afterwards, before the locals
    // it refers to go away.
    g_main_loop_run(mainLoop);
    worker.join();
    scheduler.cancel(timer);  // after firing: harmless
    // Normally still pending at this point, and its callback refers to locals of this block and to
    // the main loop, which is released below.
    scheduler.cancel(guard);

    EXPECT_EQ(events, (std::vector<std::string>{"post 1", "post 2"}));
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(threadPostRan);
    EXPECT_EQ(postedOn, loopThread);
    // A real timer may fire late but not early, so only the lower bound is checked.
    EXPECT_GE(firedAfter, 30ms);
    ASSERT_EQ(unhandled.size(), 1u) << "an exception from a callback goes to the handler";
  }
  g_main_loop_unref(mainLoop);
  qtk::setUnhandledErrorHandler({});
}

}  // namespace
