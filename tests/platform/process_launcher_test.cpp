#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "app/platform/process_launcher.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::platform {
namespace {

using namespace std::chrono_literals;

// Real programs on the real GLib loop (the default MainLoopScheduler), so time limits are real.
ProcessResult runToEnd(std::vector<std::string> argv, ProcessOptions options = {}) {
  SubprocessLauncher launcher;
  auto result = launcher.run(std::move(argv), std::move(options));
  EXPECT_TRUE(test::pumpUntil([&] { return result.isReady(); }, nullptr, 20s)) << "the run never ended";
  return result.isReady() ? result.get() : ProcessResult{};
}

TEST(SubprocessLauncherTest, CollectsOutputErrorOutputAndExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    int exitStatus;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"sh", "-c", "printf 'çıktı\\n'; printf 'hata' >&2; exit 3"}, 3, "çıktı\n", "hata"},
      {{"true"}, 0, "", ""},
      {{"sh", "-c", "kill -TERM $$"}, -SIGTERM, "", ""},
      // Output larger than a pipe's buffer, binary bytes included.
      {{"head", "-c", "300000", "/dev/zero"}, 0, std::string(300000, '\0'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const auto result = runToEnd(c.argv);
    EXPECT_FALSE(result.failedToStart);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.stdoutText, c.out);
    EXPECT_EQ(result.stderrText, c.err);
  }
}

TEST(SubprocessLauncherTest, ArgumentsReachTheProgramLiterallyWithoutAShell) {
  test::TempFolder folder;
  const auto marker = folder.path() / "injected";
  const std::vector<std::string> tricky = {
      "iki kelime", "$(touch " + marker.string() + ")", "; touch " + marker.string(),
      "`id`", "*", "'tek' \"çift\"", "a|b&c>d", "$HOME", ""};
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());

  const auto result = runToEnd(argv);
  std::string expected;
  for (const auto& argument : tricky) expected += "[" + argument + "]\n";
  EXPECT_EQ(result.stdoutText, expected);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SubprocessLauncherTest, FeedsInputEvenToProgramsThatStopReading) {
  const std::string big(2 * 1024 * 1024, 'x');
  const auto echoed = runToEnd({"cat"}, {.stdinText = big});
  EXPECT_EQ(echoed.exitStatus, 0);
  EXPECT_EQ(echoed.stdoutText.size(), big.size());

  // The program exits without reading: no SIGPIPE for the app, and its own result is kept.
  const auto ignoring = runToEnd({"sh", "-c", "echo bitti; exit 4"}, {.stdinText = big});
  EXPECT_EQ(ignoring.exitStatus, 4);
  EXPECT_EQ(ignoring.stdoutText, "bitti\n");

  // Without input text the program reads an empty standard input instead of the app's.
  EXPECT_EQ(runToEnd({"wc", "-c"}).stdoutText, "0\n");
}

TEST(SubprocessLauncherTest, TimeLimitKillsTheProgram) {
  const auto sleeper = runToEnd({"sleep", "30"}, {.timeLimit = 200ms});
  EXPECT_TRUE(sleeper.timedOut);
  EXPECT_EQ(sleeper.exitStatus, -SIGKILL);

  // A child of the program keeps the output pipe open; the run still ends, with what was said.
  const auto forking = runToEnd({"sh", "-c", "sleep 3 & echo başladı; exec sleep 30"}, {.timeLimit = 300ms});
  EXPECT_TRUE(forking.timedOut);
  EXPECT_EQ(forking.stdoutText, "başladı\n");

  // Its child also holds the input pipe and never reads: the unwritten input is given up too.
  // The child's id comes first on the output, so the test can end it.
  const auto holding = runToEnd({"sh", "-c", "exec 3<&0; sleep 25 & echo $!; exec sleep 30 3<&-"},
                                {.stdinText = std::string(1024 * 1024, 'x'), .timeLimit = 300ms});
  EXPECT_TRUE(holding.timedOut);
  if (const int child = std::atoi(holding.stdoutText.c_str()); child > 0) ::kill(child, SIGKILL);

  const auto quick = runToEnd({"true"}, {.timeLimit = 10s});
  EXPECT_FALSE(quick.timedOut);
  EXPECT_TRUE(quick.succeeded());
}

TEST(SubprocessLauncherTest, MissingProgramFailsToStart) {
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"quatrima-no-such-program"}, {"/nonexistent/bin/tool", "x"}, {},
           // Cut at the NUL, the program would get another argument than the caller gave.
           {"printf", std::string("kayit.txt") + '\0' + "gizli"}}) {
    const auto result = runToEnd(argv);
    EXPECT_TRUE(result.failedToStart);
    EXPECT_FALSE(result.startError.empty());
    EXPECT_FALSE(result.succeeded());
  }
}

TEST(SubprocessLauncherTest, LaunchDetachedStartsAndForgets) {
  test::TempFolder folder;
  const auto marker = folder.path() / "opened";
  SubprocessLauncher launcher;
  EXPECT_TRUE(launcher.launchDetached({"touch", marker.string()}));
  EXPECT_TRUE(test::pumpUntil([&] { return std::filesystem::exists(marker); }));
  EXPECT_FALSE(launcher.launchDetached({"quatrima-no-such-opener", "x"}));
}

TEST(FakeProcessLauncherTest, RecordsCallsAndAnswersFromTheScript) {
  FakeProcessLauncher fake;
  fake.enqueueResult("ffmpeg", {.exitStatus = 1, .stderrText = "bozuk"});
  fake.setDetachedStarts("gio", false);

  EXPECT_EQ(fake.run({"ffmpeg", "-i", "a b.ogg"}, {.timeLimit = 5s}).get().stderrText, "bozuk");
  EXPECT_EQ(fake.run({"ffmpeg"}).get().exitStatus, 0);  // script used up: the default
  EXPECT_TRUE(fake.launchDetached({"xdg-open", "/tmp/x"}));
  EXPECT_FALSE(fake.launchDetached({"gio", "open", "/tmp/x"}));

  ASSERT_EQ(fake.calls().size(), 4u);
  EXPECT_EQ(fake.calls()[0].argv, (std::vector<std::string>{"ffmpeg", "-i", "a b.ogg"}));
  EXPECT_EQ(fake.calls()[0].options.timeLimit, 5s);
  EXPECT_TRUE(fake.calls()[2].detached);
}

}  // namespace
}  // namespace quatrima::platform
