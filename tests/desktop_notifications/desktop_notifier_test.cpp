#include <gtest/gtest.h>

#include <cstdlib>

#include "app/services/desktop_notifications/desktop_notifier.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

const std::filesystem::path kIcon = "/opt/quatrima/assets/quatrima_logo.png";

Arguments expectedArguments(const std::string& title, const std::string& body) {
  return {"notify-send", "--app-name=QUATRIMA", "--icon=" + kIcon.string(), "--", title, body};
}

TEST(DesktopNotifier, PassesThePlainTitleAndTheEscapedBodyAfterTheEndOfOptions) {
  const std::string a240(240, 'a');
  // "ğ" is two bytes but one character: the cut counts characters and never splits one.
  const std::string turkish241 = std::string(236, 'x') + "ğüşiöçXYZ";
  // An emoji counts two units as the service counts; one straddling unit 237 is left out.
  const std::string emojiAtCut = std::string(236, 'e') + "😀" + std::string(10, 'f');
  struct Case {
    std::string title, body;
    Arguments expected;
  };
  const std::vector<Case> cases = {
      {"Ayşe", "Merhaba", expectedArguments("Ayşe", "Merhaba")},
      // A leading "-" stays text; markup in the body is shown as typed, not rendered.
      {"--help", "-u critical", expectedArguments("--help", "-u critical")},
      {"Tom & Jerry", "<a href=\"x\">tıkla</a> <img src=y>",
       expectedArguments("Tom & Jerry", "&lt;a href=&quot;x&quot;&gt;tıkla&lt;/a&gt; &lt;img src=y&gt;")},
      // The summary is plain text to the notification server: passed as written.
      {"Bakım'a <b>Ali</b>", "x", expectedArguments("Bakım'a <b>Ali</b>", "x")},
      // The body is trimmed before it is measured; 240 characters stay whole.
      {"t", "  \n" + a240 + "\t ", expectedArguments("t", a240)},
      {"t", a240 + "b", expectedArguments("t", std::string(237, 'a') + "...")},
      {"t", turkish241, expectedArguments("t", std::string(236, 'x') + "ğ...")},
      {"t", emojiAtCut, expectedArguments("t", std::string(236, 'e') + "...")},
      // The cut is made on the text as written; escaping may lengthen it afterwards.
      {"t", std::string(236, '&') + "<<<<<", expectedArguments("t", [] {
         std::string escaped;
         for (int i = 0; i < 236; ++i) escaped += "&amp;";
         return escaped + "&lt;...";
       }())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.body.substr(0, 40));
    platform::FakeProcessLauncher launcher;
    DesktopNotifier notifier(launcher, kIcon);
    EXPECT_TRUE(notifier.show(c.title, c.body));
    ASSERT_EQ(launcher.calls().size(), 1u);
    EXPECT_EQ(launcher.calls()[0].argv, c.expected);
    EXPECT_FALSE(launcher.calls()[0].detached);
    EXPECT_EQ(launcher.calls()[0].options.timeLimit, kNotifySendTimeLimit);
  }
}

TEST(DesktopNotifier, ABlankBodyStartsNothing) {
  platform::FakeProcessLauncher launcher;
  DesktopNotifier notifier(launcher, kIcon);
  for (const char* body : {"", "   ", "\n\t", "\u00a0\u3000"}) {
    EXPECT_FALSE(notifier.show("Başlık", body));
  }
  EXPECT_TRUE(launcher.calls().empty());
}

// A burst of messages must not fork a process per message: past the cap a notification is
// skipped until one of those running has ended.
TEST(DesktopNotifier, ABurstRunsAtMostTheCapAtOnce) {
  platform::FakeProcessLauncher launcher;
  launcher.holdRuns("notify-send");
  DesktopNotifier notifier(launcher, kIcon);
  for (std::size_t i = 0; i < DesktopNotifier::kMaxRunningAtOnce; ++i) EXPECT_TRUE(notifier.show("Ece", "merhaba"));
  EXPECT_FALSE(notifier.show("Ece", "bir daha"));
  EXPECT_EQ(launcher.calls().size(), DesktopNotifier::kMaxRunningAtOnce);
  launcher.releaseHeld();
  test::pumpFor(std::chrono::milliseconds(5));  // the runs' ends reach the notifier on the loop
  EXPECT_TRUE(notifier.show("Ece", "yine"));
  EXPECT_EQ(launcher.calls().size(), DesktopNotifier::kMaxRunningAtOnce + 1);
}

TEST(DesktopNotifier, ARealNotifySendReachesTheSessionsNotificationServer) {
  if (std::system("command -v notify-send >/dev/null 2>&1") != 0) GTEST_SKIP() << "notify-send is not installed";
  test::FakeNotificationServer server;
  if (!server.start()) GTEST_SKIP() << "no notification server can run here: " << server.unavailableReason();

  platform::SubprocessLauncher launcher;
  DesktopNotifier notifier(launcher, kIcon);
  ASSERT_TRUE(notifier.show("-Zeynep <i> & Bakım'a", "Selam & hoş geldin"));
  ASSERT_TRUE(test::pumpUntil([&] { return !server.received().empty(); }, nullptr, 10s))
      << "notify-send never reached the notification server";
  const auto& received = server.received().front();
  EXPECT_EQ(received.appName, "QUATRIMA");
  EXPECT_EQ(received.icon, kIcon.string());
  EXPECT_EQ(received.summary, "-Zeynep <i> & Bakım'a");
  EXPECT_EQ(received.body, "Selam &amp; hoş geldin");
}

}  // namespace
}  // namespace quatrima
