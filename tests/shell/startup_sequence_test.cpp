// The start-up splash sequence on virtual time: statuses, the update check's time limit, the
// session wait, the minimum splash time and the optional-update prompt.
#include <gtest/gtest.h>

#include <optional>

#include "app/shell/startup_sequence.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Plays the splash sequence on virtual time and checks what happened and when. A Scenario says how
// the faked hooks answer, play() runs a StartupSequence against them in small time steps, and the
// SplashRun it returns holds the statuses, counts and times the tests compare. The update check is
// faked by two coroutines, one that answers after a delay and one that throws after it. Times
// count from the start of play(), so expected values are sums of the sequence's waits.
qtk::Future<std::optional<OfferedUpdate>> answerAfter(milliseconds wait, std::optional<OfferedUpdate> answer) {
  co_await qtk::delay(wait);
  co_return answer;
}

// The throw comes after the wait, inside the coroutine, so the error reaches the sequence through
// the future and not from the hook call itself.
qtk::Future<std::optional<OfferedUpdate>> failAfter(milliseconds wait) {
  co_await qtk::delay(wait);
  throw std::runtime_error("manifest signature invalid");
}

// An empty time means that the step never happened, which is how the tests prove that a prompt or
// a window was left out.
struct SplashRun {
  std::vector<std::string> statuses;
  std::optional<milliseconds> statusAfterCheckAt;
  std::optional<milliseconds> splashEndedAt;
  std::optional<milliseconds> mainWindowOpenedAt;
  std::optional<milliseconds> promptAt;
  std::string promptedVersion;
  int onboardingStarts = 0;
  int connectStarts = 0;
};

// The defaults describe a check that finds nothing at once, no connection attempt, no sign-in and
// no unmounting. Designated initializers must name the fields in the order declared here.
struct Scenario {
  const char* name;
  milliseconds checkTakes = 0ms;
  std::optional<std::string> newerVersion;
  bool checkFails = false;
  milliseconds connectionRunsFor = 0ms;
  std::optional<milliseconds> signedInAt;
  bool forceUpdate = false;
  std::optional<milliseconds> unmountAt;
};

SplashRun play(const Scenario& scenario) {
  // Must exist before the sequence starts, as the delays are meant to run on this clock.
  qtk::ScopedVirtualScheduler time;
  const auto start = time.now();
  const auto elapsed = [&] { return std::chrono::duration_cast<milliseconds>(time.now() - start); };
  SplashRun run;

  StartupHooks hooks;
  hooks.ensureClientConnected = [&] {
    ++run.connectStarts;
    return qtk::Future<void>::ready();
  };
  hooks.checkForUpdate = [&]() -> qtk::Future<std::optional<OfferedUpdate>> {
    // Failure wins over `newerVersion`, which is ignored when both are set.
    if (scenario.checkFails) return failAfter(scenario.checkTakes);
    std::optional<OfferedUpdate> update;
    if (scenario.newerVersion) update = OfferedUpdate{*scenario.newerVersion, ""};
    return answerAfter(scenario.checkTakes, update);
  };
  // With the default of 0 ms this is false from the start, so no attempt ever seems to run.
  hooks.connectionAttemptRunning = [&] { return elapsed() < scenario.connectionRunsFor; };
  hooks.signedIn = [&] { return scenario.signedInAt && elapsed() >= *scenario.signedInAt; };
  hooks.forceUpdateRequired = [&] { return scenario.forceUpdate; };
  hooks.setStatus = [&](const std::string& status) {
    // Two statuses already stored means that this is the third, the first one set after the update
    // check.
    if (run.statuses.size() == 2) run.statusAfterCheckAt = elapsed();
    run.statuses.push_back(status);
  };
  hooks.prepareMainWindowTransition = [] { return qtk::Future<void>::ready(); };
  hooks.endSplash = [&] { run.splashEndedAt = elapsed(); };
  hooks.nextFrame = [] { return qtk::delay(16ms); };
  hooks.openMainWindowAfterSplash = [&] {
    run.mainWindowOpenedAt = elapsed();
    return qtk::Future<void>::ready();
  };
  hooks.maybeShowOnboarding = [&] { ++run.onboardingStarts; };
  hooks.promptOptionalUpdate = [&](const OfferedUpdate& update) {
    run.promptAt = elapsed();
    run.promptedVersion = update.version;
    return qtk::Future<void>::ready();
  };

  auto sequence = std::make_unique<StartupSequence>(hooks);
  auto running = sequence->run();
  // Steps of 10 ms keep elapsed() close to the moment at which a hook asks. Once `unmountAt` is
  // reached, unmount() is called again at each step, so repeated calls must be harmless.
  for (milliseconds t = 0ms; t < 8000ms; t += 10ms) {
    if (scenario.unmountAt && elapsed() >= *scenario.unmountAt) sequence->unmount();
    time.advance(10ms);
  }
  // Holds for the unmounted case too: the sequence has to finish and not stay suspended.
  EXPECT_TRUE(running.isReady()) << scenario.name;
  return run;
}

TEST(StartupSequenceTest, AnUpdateCheckAnsweringAfterThreeSecondsIsCutAtItsLimitAndPromptsNothing) {
  const SplashRun run = play({.name = "slow check", .checkTakes = 3000ms, .newerVersion = "5.1.0"});
  EXPECT_EQ(run.statuses, (std::vector<std::string>{"Uygulama hazırlanıyor…", "Güncellemeler denetleniyor…",
                                                    "Bağlantı hazırlanıyor…"}));
  // The check would answer at 3000 ms but is given up at 2400. That is already past the minimum
  // splash time and no attempt is running, so the splash ends at the same moment.
  EXPECT_EQ(run.statusAfterCheckAt, 2400ms);
  EXPECT_EQ(run.splashEndedAt, 2400ms);
  EXPECT_FALSE(run.promptAt.has_value());
  EXPECT_EQ(run.connectStarts, 1);
}

TEST(StartupSequenceTest, ANewerVersionIsNamedOnTheSplashAndPromptedAfterTheMainWindowOpens) {
  const SplashRun run = play({.name = "newer version", .checkTakes = 200ms, .newerVersion = "5.1.0"});
  EXPECT_EQ(run.statuses.back(), "Yeni sürüm hazır (5.1.0)…");
  // The check is done at 200 ms; the minimum splash time holds the screen until 1500.
  EXPECT_EQ(run.splashEndedAt, 1500ms);
  ASSERT_TRUE(run.mainWindowOpenedAt.has_value());
  EXPECT_EQ(run.mainWindowOpenedAt, 1516ms);  // one frame after the router replaced the splash
  // 1516 + 260 puts the prompt at 1776 ms.
  EXPECT_EQ(run.promptAt, *run.mainWindowOpenedAt + 260ms);
  EXPECT_EQ(run.promptedVersion, "5.1.0");

  const SplashRun forced = play({.name = "forced update", .checkTakes = 200ms, .newerVersion = "5.1.0", .forceUpdate = true});
  EXPECT_TRUE(forced.mainWindowOpenedAt.has_value());
  EXPECT_FALSE(forced.promptAt.has_value()) << "a forced update has its own screen, no optional prompt";
}

TEST(StartupSequenceTest, SessionWaitAndMinimumSplashTime) {
  // In the slow-server case the check ends at 1000 ms and the session wait adds its full 900,
  // giving 1900, which is past the 1500 ms minimum. Only the case that signs in expects
  // onboarding.
  const struct {
    Scenario scenario;
    milliseconds splashEnds;
    int onboarding;
  } cases[] = {
      // A session resumed within the wait still keeps the splash up for 1500 ms.
      {{.name = "resumed quickly", .connectionRunsFor = 5000ms, .signedInAt = 400ms}, 1500ms, 1},
      // The check took 1 s; the session wait adds at most 900 ms and one 60 ms step.
      {{.name = "server slower than the wait", .checkTakes = 1000ms, .connectionRunsFor = 8000ms}, 1900ms, 0},
      // No connection attempt running: the wait ends at once.
      {{.name = "no attempt running", .checkTakes = 1000ms}, 1500ms, 0},
      // A failed check counts as no update and does not stop the start.
      {{.name = "check fails", .checkTakes = 100ms, .checkFails = true}, 1500ms, 0},
  };
  for (const auto& c : cases) {
    const SplashRun run = play(c.scenario);
    EXPECT_EQ(run.splashEndedAt, c.splashEnds) << c.scenario.name;
    EXPECT_EQ(run.onboardingStarts, c.onboarding) << c.scenario.name;
    EXPECT_EQ(run.statuses.back(), "Bağlantı hazırlanıyor…") << c.scenario.name;
  }
}

TEST(StartupSequenceTest, AnUnmountedShellEndsTheSequenceQuietly) {
  // At 1000 ms the check is still pending, so just the two statuses before its result are set and
  // no later step may run.
  const SplashRun run = play({.name = "unmounted", .checkTakes = 3000ms, .unmountAt = 1000ms});
  EXPECT_EQ(run.statuses.size(), 2u);
  EXPECT_FALSE(run.splashEndedAt.has_value());
  EXPECT_FALSE(run.mainWindowOpenedAt.has_value());
}

}  // namespace
}  // namespace quatrima
