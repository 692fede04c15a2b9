// Single flight, serial chains, broadcast streams and change notifiers.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/single_flight.h"

using namespace std::chrono_literals;

namespace {

// Runs each test on virtual time: nothing waits for real, and `advance` moves the clock and runs
// what falls due. Errors that nobody observed are collected in `unhandled`, so a test can assert
// that there were none or exactly which ones.
class CoordinationTest : public ::testing::Test {
 protected:
  CoordinationTest() {
    qtk::setUnhandledErrorHandler([this](std::exception_ptr error) { unhandled.push_back(error); });
  }
  // The handler captures `this`, so it is replaced before the members are destroyed; an error
  // reported during their teardown then cannot reach a dead vector.
  ~CoordinationTest() override { qtk::setUnhandledErrorHandler({}); }

  qtk::ScopedVirtualScheduler loop;
  std::vector<std::exception_ptr> unhandled;
};

// A connect that takes a while and may fail.
qtk::Future<int> slowConnect(int attempt, bool fail) {
  co_await qtk::delay(3s);
  if (fail) throw std::runtime_error("connect failed");
  co_return attempt;
}

TEST_F(CoordinationTest, SingleFlightRunsOnceForOverlappingCallersAndAnewAfterwards) {
  qtk::SingleFlight<int> connect;
  int starts = 0;
  bool failNext = false;
  // The counter doubles as the flight's result, so a value of 1 or 3 tells which flight answered a
  // caller.
  auto start = [&] { return slowConnect(++starts, failNext); };

  auto first = connect.run(start);
  loop.advance(1s);
  // Joins at 1 s a flight that began at 0 s and ends at 3 s. The advance of 2 s below therefore
  // completes both callers, with a single start.
  auto second = connect.run(start);
  EXPECT_TRUE(connect.running());
  loop.advance(2s);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(second.get(), 1);
  EXPECT_FALSE(connect.running());

  // A failed flight also clears the slot, and both its callers see the failure.
  failNext = true;
  auto failedA = connect.run(start);
  auto failedB = connect.run(start);
  loop.advance(3s);
  EXPECT_EQ(starts, 2);
  EXPECT_THROW(failedA.get(), std::runtime_error);
  EXPECT_THROW(failedB.get(), std::runtime_error);

  failNext = false;
  // The failed flight was number 2, so a new one yields 3. Getting 2 or an error here would mean
  // that the old flight was still in the slot.
  auto third = connect.run(start);
  loop.advance(3s);
  EXPECT_EQ(third.get(), 3);

  // A start that throws gives a failed future and leaves nothing in flight.
  auto thrown = connect.run([]() -> qtk::Future<int> { throw std::runtime_error("no socket"); });
  // No loop turn is needed: the exception leaves the start function before it returns a future,
  // and the result has already failed when run() returns.
  EXPECT_THROW(thrown.get(), std::runtime_error);
  EXPECT_FALSE(connect.running());
  // Gives late error reports a chance to arrive before the list is checked.
  loop.runUntilIdle();
  EXPECT_TRUE(unhandled.empty());
}

// The slot must be free by the time a waiter resumes. If it were cleared later, the second run()
// would join the finished flight and `starts` would stay at 1.
TEST_F(CoordinationTest, SingleFlightWaiterThatRetriesStartsANewFlight) {
  qtk::SingleFlight<void> connect;
  int starts = 0;
  auto start = [&]() -> qtk::Future<void> {
    ++starts;
    return qtk::delay(1s);
  };
  auto caller = [&]() -> qtk::Future<void> {
    co_await connect.run(start);
    co_await connect.run(start);  // the first flight is over by now
  };
  auto done = caller();
  // Two flights of 1 s, one after the other, need exactly these 2 s.
  loop.advance(2s);
  EXPECT_TRUE(done.isReady());
  EXPECT_EQ(starts, 2);
}

TEST_F(CoordinationTest, SerialChainKeepsOrderAndGoesOnAfterFailingJobs) {
  qtk::SerialChain chain;
  std::vector<std::string> log;
  auto job = [&](std::string name, qtk::Duration takes) {
    // The coroutine reads `name` and `takes` from the closure object, not from its own frame, so
    // the chain has to keep the closure alive until the job has ended, not just until it has
    // started.
    return [&log, name, takes]() -> qtk::Future<std::string> {
      log.push_back("start " + name);
      co_await qtk::delay(takes);
      log.push_back("end " + name);
      co_return name;
    };
  };

  auto first = chain.enqueue(job("1", 5s));
  // Without a co_await or co_return this lambda is an ordinary function, so it throws out of the
  // call itself and no future exists. The next job is a coroutine and fails through its future;
  // the chain has to get past both kinds.
  auto throwsAtOnce = chain.enqueue<std::string>([&]() -> qtk::Future<std::string> {
    log.push_back("start 2");
    throw std::runtime_error("write failed");
  });
  auto failsLater = chain.enqueue([&]() -> qtk::Future<std::string> {
    log.push_back("start 3");
    co_await qtk::delay(1s);
    throw std::runtime_error("decrypt failed");
  });
  auto fourth = chain.enqueue(job("4", 1s));
  // Requested after four jobs were queued, so it has to wait for the last of them.
  auto idle = chain.idle();

  EXPECT_EQ(log, (std::vector<std::string>{"start 1"})) << "an idle chain starts the first job at once";
  // The jobs need 5 + 0 + 1 + 1 = 7 s in total, well within the minute.
  loop.advance(1min);
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "end 1", "start 2", "start 3", "start 4", "end 4"}));
  EXPECT_EQ(first.get(), "1");
  EXPECT_THROW(throwsAtOnce.get(), std::runtime_error);
  EXPECT_THROW(failsLater.get(), std::runtime_error);
  EXPECT_EQ(fourth.get(), "4");
  EXPECT_TRUE(idle.isReady());
  EXPECT_TRUE(unhandled.empty()) << "each failure belongs to its own caller";
}

// Destroying the chain neither stops the job in progress nor starts the next. The future of the
// dropped job stays pending for good, without a value or an error, so code awaiting it would not
// resume.
TEST_F(CoordinationTest, DisposedSerialChainDropsJobsThatDidNotStart) {
  auto chain = std::make_unique<qtk::SerialChain>();
  auto running = chain->enqueue([] { return qtk::delay(1s); });
  bool secondRan = false;
  auto waiting = chain->enqueue([&] {
    secondRan = true;
    return qtk::Future<void>::ready();
  });
  chain.reset();
  loop.advance(2s);
  EXPECT_TRUE(running.isReady()) << "the running job finishes";
  EXPECT_FALSE(secondRan);
  EXPECT_FALSE(waiting.isReady());
}

TEST_F(CoordinationTest, UnobservedFailuresCarriedByAChainAreReported) {
  qtk::SerialChain chain;
  (void)chain.enqueue([]() -> qtk::Future<int> {
    co_await qtk::delay(1s);
    throw std::runtime_error("log write failed");
  });
  (void)chain.enqueue<int>([]() -> qtk::Future<int> { throw std::runtime_error("job threw"); });
  // Kept and checked with hasError() below, which counts as observing it. That leaves the two
  // discarded futures above to be reported.
  auto handled = chain.enqueue<int>([]() -> qtk::Future<int> { throw std::runtime_error("handled"); });
  // The first job takes 1 s and the other two fail as soon as their turn comes, so all three are
  // over by now.
  loop.advance(2s);
  EXPECT_TRUE(handled.hasError());
  ASSERT_EQ(unhandled.size(), 2u) << "once each, the job's own future counts as observed";
}

// An event goes to those who were subscribed when it was added and still are when it is delivered.
// The steps below take these two conditions apart, then look at the same queue around close().
TEST_F(CoordinationTest, BroadcastReachesOnlyCurrentListenersAndNothingAfterClose) {
  qtk::BroadcastStream<int> events;
  std::vector<int> a, b;
  int aDone = 0, bDone = 0;
  auto subA = events.listen([&](const int& e) { a.push_back(e); }, [&] { ++aDone; });

  events.add(1);
  EXPECT_TRUE(a.empty()) << "delivery is posted";
  // Subscribes while event 1 is still queued, which must not be enough to receive it.
  auto subB = events.listen([&](const int& e) { b.push_back(e); }, [&] { ++bDone; });
  loop.runUntilIdle();
  EXPECT_EQ(a, (std::vector<int>{1}));
  EXPECT_TRUE(b.empty()) << "subscribed after the event was added";

  events.add(2);
  // Event 2 was added while this listener was subscribed, yet cancelling takes effect at once and
  // withholds it.
  subA.cancel();  // before delivery
  loop.runUntilIdle();
  EXPECT_EQ(a, (std::vector<int>{1}));
  EXPECT_EQ(b, (std::vector<int>{2}));

  events.add(3);
  events.close();
  // Adding to a closed stream is allowed and has no effect.
  events.add(4);
  EXPECT_TRUE(events.isClosed());
  loop.runUntilIdle();
  EXPECT_EQ(b, (std::vector<int>{2, 3})) << "added before close: delivered; after close: dropped";
  EXPECT_EQ(bDone, 1);
  EXPECT_EQ(aDone, 0) << "a cancelled listener gets no done";
  EXPECT_FALSE(events.hasListeners());

  // Closing again must not announce the end a second time, so `bDone` stays at 1 below.
  events.close();
  events.add(5);
  bool lateDone = false;
  // Listening to a closed stream still works: the listener gets its done call on a later turn and
  // no events, so code waiting for the end does not hang.
  auto late = events.listen([&](const int& e) { b.push_back(e); }, [&] { lateDone = true; });
  loop.runUntilIdle();
  EXPECT_EQ(b, (std::vector<int>{2, 3}));
  EXPECT_EQ(bDone, 1);
  EXPECT_TRUE(lateDone);
}

TEST_F(CoordinationTest, BroadcastListenersMayCancelAndSubscribeWhileReceiving) {
  qtk::BroadcastStream<std::string> events;
  std::vector<std::string> seen;
  // Declared ahead of the listeners so that the first callback can refer to all three, including
  // `second`, which is assigned after it.
  qtk::Subscription first, second, added;
  first = events.listen([&](const std::string& e) {
    seen.push_back("first " + e);
    // Cancels the subscription whose callback is running. The lines after it still use the
    // captures, so the stream must not destroy the callback before it returns.
    first.cancel();
    second.cancel();
    // At this moment "y" is already queued, so the new listener must miss it although it has not
    // been delivered yet.
    added = events.listen([&](const std::string& later) { seen.push_back("added " + later); });
  });
  second = events.listen([&](const std::string& e) { seen.push_back("second " + e); });
  events.add("x");
  events.add("y");
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"first x"}))
      << "second was cancelled before its turn; added came after both events";
  events.add("z");
  loop.runUntilIdle();
  EXPECT_EQ(seen.back(), "added z");
  {
    auto scoped = events.listen([&](const std::string& e) { seen.push_back("scoped " + e); });
  }
  events.add("w");
  loop.runUntilIdle();
  EXPECT_EQ(seen.back(), "added w") << "destroying a subscription cancels it";
}

// One round meets listeners that remove themselves, remove a later one, add a new one and throw.
// Those already removed are skipped, new ones wait for the next round, and an exception goes to
// the unhandled error handler without stopping the rest.
TEST_F(CoordinationTest, ChangeNotifierToleratesChangesDuringNotification) {
  auto notifier = std::make_unique<qtk::ChangeNotifier>();
  std::vector<std::string> calls;
  qtk::ListenerId self = 0, victim = 0;
  notifier->addListener([&] { calls.push_back("A"); });
  self = notifier->addListener([&] {
    calls.push_back("self");
    notifier->removeListener(self);
    notifier->removeListener(victim);
    notifier->addListener([&] { calls.push_back("new"); });
  });
  victim = notifier->addListener([&] { calls.push_back("victim"); });
  notifier->addListener([&] { throw std::runtime_error("listener broke"); });
  notifier->addListener([&] { calls.push_back("last"); });

  notifier->notifyListeners();
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "self", "last"}));
  EXPECT_EQ(unhandled.size(), 1u);
  calls.clear();
  notifier->notifyListeners();
  // "self" and "victim" are gone, and "new" runs after "last" because it was added later. The
  // throwing listener runs again too but leaves no entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "last", "new"}));

  // A listener that destroys its notifier ends the round without touching freed memory.
  calls.clear();
  // Added last, so the others have run by the time the notifier disappears from under its own
  // loop.
  notifier->addListener([&] { notifier.reset(); });
  notifier->notifyListeners();
  EXPECT_EQ(notifier, nullptr);
}

// A listener that clears every listener from inside a nested notification still runs to its
// end with its own captures; the removed listeners are destroyed once the outer round ends.
TEST_F(CoordinationTest, ListenersRemovedDuringNotificationLiveUntilItEnds) {
  qtk::ChangeNotifier notifier;
  auto held = std::make_shared<int>(7);
  std::vector<std::string> calls;
  bool nested = false;
  notifier.addListener([&] {
    calls.push_back("outer");
    if (nested) return;
    nested = true;
    notifier.notifyListeners();
    calls.push_back("outer after nested");
  });
  // Captures `held` by value. After the reset below this copy is the sole owner, so the weak
  // pointer shows exactly when the listener is destroyed.
  notifier.addListener([&, held] {
    calls.push_back("clearing");
    notifier.removeAllListeners();
    calls.push_back("still " + std::to_string(*held));
  });
  notifier.addListener([&] { calls.push_back("never"); });
  const std::weak_ptr<int> watch = held;
  held.reset();

  notifier.notifyListeners();
  // The outer round calls "outer", which starts the nested round: "outer" returns early,
  // "clearing" empties the list, and "never" is skipped. Control then returns to the first
  // "outer", and the outer round finds nobody left to call.
  EXPECT_EQ(calls, (std::vector<std::string>{"outer", "outer", "clearing", "still 7", "outer after nested"}));
  EXPECT_TRUE(watch.expired()) << "the removed listeners are destroyed when the round ends";
  EXPECT_FALSE(notifier.hasListeners());
}

TEST_F(CoordinationTest, ValueNotifierNotifiesOnlyOnChange) {
  qtk::ValueNotifier<std::string> status("");
  int notified = 0;
  status.addListener([&] { ++notified; });
  status.setValue("Bağlanıyor...");
  status.setValue("Bağlanıyor...");
  status.setValue("");
  // Setting the text counts once, repeating it does not, and going back to the empty string counts
  // again.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(status.value(), "");
}

TEST_F(CoordinationTest, ListenerHandleRemovesItsListenerWhenItGoesAway) {
  auto notifier = std::make_unique<qtk::ChangeNotifier>();
  int calls = 0;
  {
    qtk::Subscription scoped = notifier->listen([&] { ++calls; });
    notifier->notifyListeners();
  }
  notifier->notifyListeners();
  EXPECT_EQ(calls, 1) << "a handle that went away leaves no listener behind";

  qtk::Subscription moved = notifier->listen([&] { ++calls; });
  qtk::Subscription target = std::move(moved);
  notifier->notifyListeners();
  EXPECT_EQ(calls, 2) << "a moved handle keeps its listener";
  // The new listener is registered before the old one is dropped by the assignment. From here a
  // round adds 10 and no longer 1, so 2 becomes 12.
  target = notifier->listen([&] { calls += 10; });
  notifier->notifyListeners();
  EXPECT_EQ(calls, 12) << "assigning a handle removes the listener it held";

  // A listener may drop its own handle while it runs, and a handle may outlive its notifier.
  qtk::Subscription self;
  // Assigning an empty handle removes this listener while it runs, and `calls` is still reached
  // through its captures afterwards.
  self = notifier->listen([&] { self = {}; ++calls; });
  notifier->notifyListeners();
  notifier->notifyListeners();
  // The first round adds 10 from `target` and 1 from `self`; in the second `self` is gone and just
  // 10 is added, giving 33.
  EXPECT_EQ(calls, 12 + 10 + 1 + 10);
  notifier.reset();
  // The handle must notice that its notifier no longer exists and do nothing.
  target.cancel();
}

}  // namespace
