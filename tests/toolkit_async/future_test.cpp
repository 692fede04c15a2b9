// Coroutines and futures: eager start, resumption only through the loop, errors through nested
// awaits, several waiters, time-outs at the exact limit and unobserved failures.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

using namespace std::chrono_literals;

namespace {

class FutureTest : public ::testing::Test {
 protected:
  FutureTest() {
    qtk::setUnhandledErrorHandler([this](std::exception_ptr error) { unhandled.push_back(error); });
  }
  // Takes the handler away before `unhandled` is destroyed, since the handler writes to it through
  // `this`.
  ~FutureTest() override { qtk::setUnhandledErrorHandler({}); }

  // An exception_ptr can't be inspected directly, so it is rethrown to read its text. Pass a
  // non-null pointer to a std::exception; another type would escape from here.
  static std::string messageOf(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  qtk::ScopedVirtualScheduler loop;
  std::vector<std::exception_ptr> unhandled;
};

// Both parameters are taken by value and live in the coroutine's frame, so they outlast the
// caller's temporaries while it is suspended.
qtk::Future<int> failAfter(qtk::Future<void> gate, std::string message) {
  co_await gate;
  throw std::runtime_error(message);
}

qtk::Future<int> failAtOnce(std::string message) {
  throw std::runtime_error(message);
  // Not reached, but its presence makes this function a coroutine. Without it the exception would
  // leave the call directly instead of being stored in the returned future.
  co_return 0;
}

// Turns either outcome into text, so a test can compare values and failures in the same way.
// Awaiting `work` also counts as observing its failure.
qtk::Future<std::string> describe(qtk::Future<int> work) {
  try {
    const int value = co_await work;
    co_return "value " + std::to_string(value);
  } catch (const std::runtime_error& e) {
    co_return std::string("caught ") + e.what();
  }
}

qtk::Future<int> sum(qtk::Future<int> a, qtk::Future<int> b) {
  const int first = co_await a;
  co_return first + co_await b;
}

TEST_F(FutureTest, AwaitResumesOnlyThroughTheLoopEvenWhenAlreadyReady) {
  std::vector<std::string> steps;
  qtk::Completer<int> later;
  auto body = [&]() -> qtk::Future<int> {
    steps.push_back("start");
    // Even a future that already has its value suspends the coroutine here, and the loop resumes
    // it on a later turn.
    const int ready = co_await qtk::Future<int>::ready(2);
    steps.push_back("after ready");
    const int completed = co_await later.future();
    steps.push_back("after completer");
    co_return ready * completed;
  };

  auto result = body();
  EXPECT_EQ(steps, (std::vector<std::string>{"start"})) << "coroutines start eagerly, but never resume inline";
  loop.runUntilIdle();
  EXPECT_EQ(steps, (std::vector<std::string>{"start", "after ready"}));

  later.complete(21);
  EXPECT_EQ(steps.size(), 2u) << "completing must not run the waiter inside complete()";
  EXPECT_FALSE(result.isReady());
  loop.runUntilIdle();
  EXPECT_EQ(steps.back(), "after completer");
  ASSERT_TRUE(result.isReady());
  // 2 from the ready future times 21 from the completer.
  EXPECT_EQ(result.get(), 42);
}

TEST_F(FutureTest, ErrorsAndValuesTravelThroughNestedAwaits) {
  qtk::Completer<void> gate;
  // The error crosses two coroutines: failAfter stores it in its future, and the co_await in
  // describe throws it again, where it is caught.
  auto caught = describe(failAfter(gate.future(), "boom"));
  // This work has failed before describe is even called, so its await meets a finished future.
  auto caughtAtOnce = describe(failAtOnce("early"));
  auto added = describe(sum(qtk::Future<int>::ready(40), qtk::Future<int>::ready(2)));

  gate.complete();
  loop.runUntilIdle();
  EXPECT_EQ(caught.get(), "caught boom");
  EXPECT_EQ(caughtAtOnce.get(), "caught early");
  EXPECT_EQ(added.get(), "value 42");
  EXPECT_TRUE(unhandled.empty()) << "awaited failures are handled by their waiter";
  loop.runUntilIdle();
  EXPECT_TRUE(unhandled.empty());
}

TEST_F(FutureTest, SeveralWaitersAndThenCallbacksAllSeeTheResult) {
  qtk::Completer<std::string> reply;
  auto first = describe(sum(qtk::Future<int>::ready(1), qtk::Future<int>::ready(1)));
  std::vector<std::string> seen;
  // `f` is copied into each coroutine's frame, but `seen` is reached through the closure, so
  // `waiter` has to stay alive until both coroutines have finished.
  auto waiter = [&seen](qtk::Future<std::string> f) -> qtk::Future<void> { seen.push_back(co_await f); };
  auto a = waiter(reply.future());
  auto b = waiter(reply.future());
  reply.future().then([&seen](const qtk::Future<std::string>& f) { seen.push_back("then " + f.get()); });

  EXPECT_TRUE(reply.complete("hi"));
  EXPECT_FALSE(reply.complete("again")) << "only the first completion counts";
  EXPECT_FALSE(reply.completeError(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_TRUE(reply.isCompleted());
  loop.runUntilIdle();
  // Waiters and callbacks run in the order in which they registered, and the refused completions
  // left the value unchanged.
  EXPECT_EQ(seen, (std::vector<std::string>{"hi", "hi", "then hi"}));

  // A then on an already finished future still runs on a later turn.
  bool called = false;
  reply.future().then([&called](const qtk::Future<std::string>&) { called = true; });
  EXPECT_FALSE(called);
  loop.runUntilIdle();
  EXPECT_TRUE(called);
}

TEST_F(FutureTest, GetAndErrorReportTheState) {
  qtk::Completer<int> pending;
  // Asking too early is an error and does not block: on a single loop, waiting here would keep the
  // result from ever arriving.
  EXPECT_THROW(pending.future().get(), std::logic_error);
  EXPECT_EQ(pending.future().error(), nullptr);

  auto failed = qtk::Future<int>::failed(std::make_exception_ptr(std::runtime_error("bad")));
  EXPECT_TRUE(failed.isReady());
  EXPECT_TRUE(failed.hasError());
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(messageOf(failed.error()), "bad");

  auto done = qtk::Future<void>::ready();
  EXPECT_NO_THROW(done.get());
  EXPECT_FALSE(done.hasError());
  EXPECT_THROW(qtk::Future<int>().get(), std::logic_error) << "an empty handle is a usage error, not a crash";
}

TEST_F(FutureTest, UnobservedFailingCoroutineReachesTheUnhandledErrorHandler) {
  // Fire and forget: the handle is dropped at once, the failure comes later.
  (void)failAfter(qtk::delay(1s), "nobody listens");
  // Dropping the handle does not cancel the coroutine; it goes on to its throw, and with no handle
  // left the error is reported.
  loop.advance(1s);
  ASSERT_EQ(unhandled.size(), 1u);
  EXPECT_EQ(messageOf(unhandled[0]), "nobody listens");

  // A kept handle that is never looked at reports when it is dropped, and only once.
  {
    auto kept = failAtOnce("dropped unseen");
    // A second handle to the same result. The report has to wait until both are gone and must then
    // come once, not once per handle.
    auto copy = kept;
    loop.runUntilIdle();
    EXPECT_EQ(unhandled.size(), 1u) << "not while a handle could still observe it";
  }
  loop.runUntilIdle();
  ASSERT_EQ(unhandled.size(), 2u);
  EXPECT_EQ(messageOf(unhandled[1]), "dropped unseen");

  // Observed failures are not reported: by hasError, by then, and by an await after completion.
  failAtOnce("checked").hasError();
  failAtOnce("then").then([](const qtk::Future<int>&) {});
  // Has already failed and is unobserved at this point. Because the handle is kept, the await in
  // the next line is still in time to count as observing it.
  auto finished = failAtOnce("awaited later");
  auto waiter = describe(finished);
  (void)qtk::Completer<int>().completeError(std::make_exception_ptr(std::runtime_error("completer")));
  // The error given to the temporary completer, whose future nobody took, is not reported either,
  // so the count below stays at the 2 from before.
  loop.runUntilIdle();
  EXPECT_EQ(waiter.get(), "caught awaited later");
  EXPECT_EQ(unhandled.size(), 2u);
}

// A request waits for its reply with a limit, as callers of the server do.
qtk::Future<std::string> waitForReply(qtk::Future<int> reply, qtk::Duration limit) {
  // Catches just the time-out; an error from the reply itself would pass on into the returned
  // future.
  try {
    const int value = co_await qtk::withTimeout(reply, limit);
    co_return "value " + std::to_string(value);
  } catch (const qtk::TimeoutError&) {
    co_return "timeout";
  }
}

TEST_F(FutureTest, WithTimeoutFailsExactlyAtTheLimitAndIgnoresLateCompletion) {
  struct Case {
    qtk::Duration replyAfter;
    const char* expected;
  };
  // The limit is 10 s. With 9999 ms the reply arrives 1 ms before it and wins. With 10000 ms the
  // advance itself fires the timer, so complete(7) comes too late although the clock shows the
  // same instant.
  for (const Case& c : {Case{9999ms, "value 7"}, Case{10000ms, "timeout"}}) {
    SCOPED_TRACE(c.replyAfter.count());
    // Both cases share one virtual clock, which does not go back to zero between them, so elapsed
    // time is measured from here.
    const auto start = loop.now();
    qtk::Completer<int> reply;
    auto outcome = waitForReply(reply.future(), 10s);
    loop.advance(c.replyAfter);
    reply.complete(7);
    loop.runUntilIdle();
    ASSERT_TRUE(outcome.isReady());
    EXPECT_EQ(outcome.get(), c.expected);
    // runUntilIdle does not move the clock, so the outcome was settled without any time passing
    // beyond the advance.
    EXPECT_EQ(loop.now() - start, c.replyAfter);
    // Goes far past the limit: a timer left running would fire here and could disturb an outcome
    // that is already settled.
    loop.advance(1min);
    EXPECT_EQ(outcome.get(), c.expected);
    EXPECT_EQ(loop.pendingTimers(), 0u) << "the time-out timer is cancelled or fired";
  }

  // The limit passes first; the late reply (and a late failure) go nowhere.
  qtk::Completer<int> late;
  auto timedOut = qtk::withTimeout(late.future(), 18s);
  loop.advance(18s);
  ASSERT_TRUE(timedOut.hasError());
  EXPECT_THROW(timedOut.get(), qtk::TimeoutError);
  // Returns true because the time-out ended just the wrapping future; the completer itself was
  // still open. Its error counts as observed by withTimeout, so it changes neither the outcome nor
  // the unhandled list.
  EXPECT_TRUE(late.completeError(std::make_exception_ptr(std::runtime_error("late"))));
  loop.runUntilIdle();
  EXPECT_THROW(timedOut.get(), qtk::TimeoutError);
  EXPECT_TRUE(unhandled.empty());

  // An inner future that is already complete passes straight through.
  EXPECT_EQ(qtk::withTimeout(qtk::Future<int>::ready(3), 1ms).get(), 3);
}

TEST_F(FutureTest, DelayCompletesAtItsDuration) {
  auto wait = qtk::delay(20s);
  // One millisecond short of the 20 s, so that the next step lands exactly on the limit.
  loop.advance(19999ms);
  EXPECT_FALSE(wait.isReady());
  loop.advance(1ms);
  EXPECT_TRUE(wait.isReady());
}

}  // namespace
