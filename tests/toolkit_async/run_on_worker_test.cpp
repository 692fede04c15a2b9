// Blocking jobs run on a worker thread; value or exception comes back on the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/async/run_on_worker.h"

using namespace std::chrono_literals;

namespace {

// Takes the password by value so the coroutine frame owns it, and the job copies it again, so the
// worker never reads the frame. "parola" comes back as "key parola-wrapped"; an empty password
// throws on the worker, and co_await rethrows that here, inside the try.
qtk::Future<std::string> deriveThenDescribe(std::string password) {
  try {
    // Started in its own statement: GCC 12 mis-destroys a capturing lambda written inside a
    // co_await expression.
    auto wrapping = qtk::runOnWorker([password] {
      if (password.empty()) throw std::invalid_argument("empty password");
      return password + "-wrapped";
    });
    const auto key = co_await wrapping;
    co_return "key " + key;
  } catch (const std::invalid_argument& e) {
    co_return std::string("failed: ") + e.what();
  }
}

TEST(RunOnWorkerTest, ValueComesBackOnTheLoopFromAnotherThread) {
  qtk::ScopedVirtualScheduler loop;
  const auto loopThread = std::this_thread::get_id();
  // Written on the worker without a lock, so it is read only after the result has come back
  // through the loop.
  std::thread::id jobThread;
  auto result = qtk::runOnWorker<int>([&jobThread] {
    jobThread = std::this_thread::get_id();
    return 42;
  });
  ASSERT_TRUE(loop.waitUntil([&] { return result.isReady(); }, 10s));
  EXPECT_EQ(result.get(), 42);
  EXPECT_NE(jobThread, loopThread);

  auto done = qtk::runOnWorker<void>([] {});
  ASSERT_TRUE(loop.waitUntil([&] { return done.isReady(); }, 10s));
  EXPECT_FALSE(done.hasError());
}

TEST(RunOnWorkerTest, ResultIsDeliveredOnlyWhenTheLoopRuns) {
  qtk::ScopedVirtualScheduler loop;
  auto result = qtk::runOnWorker([] { return std::string("done"); });
  // Waits for the worker's post to arrive without running it, which leaves a moment where the job
  // is over and the future still pending.
  ASSERT_TRUE(loop.waitForPosted(10s));
  EXPECT_FALSE(result.isReady()) << "the worker posts; only the loop completes the future";
  loop.runUntilIdle();
  EXPECT_EQ(result.get(), "done");
}

TEST(RunOnWorkerTest, ValueAndExceptionReachAnAwaitingCoroutine) {
  qtk::ScopedVirtualScheduler loop;
  auto ok = deriveThenDescribe("parola");
  auto failed = deriveThenDescribe("");
  ASSERT_TRUE(loop.waitUntil([&] { return ok.isReady() && failed.isReady(); }, 10s));
  EXPECT_EQ(ok.get(), "key parola-wrapped");
  EXPECT_EQ(failed.get(), "failed: empty password");
}

TEST(RunOnWorkerTest, DroppedFailingJobReachesTheUnhandledErrorHandler) {
  qtk::ScopedVirtualScheduler loop;
  std::vector<std::exception_ptr> unhandled;
  // The handler refers to a local vector, so it is replaced by an empty one before the test
  // returns.
  qtk::setUnhandledErrorHandler([&](std::exception_ptr error) { unhandled.push_back(error); });
  (void)qtk::runOnWorker<int>([]() -> int { throw std::runtime_error("download failed"); });
  EXPECT_TRUE(loop.waitUntil([&] { return !unhandled.empty(); }, 10s));
  qtk::setUnhandledErrorHandler({});
}

// A test's scheduler often goes away while a job nobody waits for (log pruning, say) still runs;
// its result must not be posted into the freed scheduler.
TEST(RunOnWorkerTest, ASchedulerThatGoesAwayWaitsForItsRunningJobsAndDropsTheirResults) {
  // Atomic because the worker writes it; both flags sit outside the block so they outlive the
  // scheduler.
  std::atomic<bool> finished{false};
  bool delivered = false;
  {
    qtk::ScopedVirtualScheduler loop;
    auto slow = qtk::runOnWorker<int>([&finished] {
      std::this_thread::sleep_for(200ms);
      finished = true;
      return 1;
    });
    // Would run only if the result were delivered. At the closing brace the future goes first and
    // the loop second, so it is the scheduler's destruction that has to wait out the 200 ms job.
    slow.then([&delivered](const qtk::Future<int>&) { delivered = true; });
  }
  EXPECT_TRUE(finished) << "the scheduler was destroyed while its job could still post to it";
  EXPECT_FALSE(delivered);
}

}  // namespace
