/*
 * Follows a diagnostic event on its way to becoming a remote report. RemoteReports::fromEvent()
 * turns crash and startup-metric events into reports, and reportMessage() wraps a report with a
 * key hashed from its text. The queue holds at most 25 such messages, mirrors them in the
 * preference store and offers the oldest to the attached sender until it is acknowledged. The
 * virtual clock lets the tests step through the sixty-second resend without waiting, and the last
 * test runs the whole path starting from the log.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app/build_config.h"

#include "app/services/diagnostics/remote_reports.h"
#include "app/services/diagnostics/report_format.h"
#include "tests/diagnostics/diagnostics_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/platform_doubles.h"

namespace quatrima {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test::settle;

// The event time is part of the report and so of its key. Keeping it constant makes two reports
// with equal durations identical.
const WallTime kEventTime = WallTime(std::chrono::milliseconds(1'772'617'103'007));  // 2026-03-04T09:38:23.007Z

// Level and message are fixed because neither ends up in a report.
DiagnosticEvent event(std::string category, json details) {
  return {kEventTime, "info", std::move(category), "m", std::move(details)};
}

// Dereferences without a check, which holds because fromEvent() gives a report for this category.
// The queue tests use the duration as a report's identity.
ordered_json startupReport(int durationMs) {
  return *RemoteReports::fromEvent(event("startup-metric", {{"durationMs", durationMs}}));
}

TEST(ReportFrames, KeepsOnlyShortOwnCodeLinesTrimmedAndInOrder) {
  const std::string own1 = "#0 quatrima.Client.send (quatrima_app/services/quatrima_client.cpp:120:7)";
  const std::string own2 = "  #5\tquatrima.$anon.run<int> (quatrima_app/main/app_main.h:3:1)  ";
  const std::string ownTooLong =
      "#6 quatrima." + std::string(200, 'a') + " (quatrima_app/services/long_name_file.cpp:1:1)";
  // Guards the test data: the line is otherwise a valid own frame, so it must exceed 240
  // characters for its absence below to prove the length limit.
  ASSERT_GT(ownTooLong.size(), 240u);
  const json frames = json::array({
      own1,
      "#1 g_main_context_dispatch (/build/glib/gmain.c:3460:0)",
      "#2 qtk::Future<int>::get() (quatrima_app/x.cpp:1:1)",                 // "::" and "(" in the name
      "#3 quatrima.Client.send (quatrima_app/services/quatrima_client.py:1:1)",  // not a C++ source
      "#4 quatrima.Client.send (libquatrima_app.so+0x1234)",
      42,
      own2,
      ownTooLong,
      "com.tamsulka.quatrima.MainActivity.onCreate(MainActivity.kt:12)",
  });
  // Only the blanks around a frame are trimmed; the tab inside the second one stays. The number 42
  // is skipped without an error, and the Kotlin frame passes although it has a different shape.
  EXPECT_EQ(diagnostics::filterReportFrames(frames),
            (ordered_json{own1, "#5\tquatrima.$anon.run<int> (quatrima_app/main/app_main.h:3:1)",
                          "com.tamsulka.quatrima.MainActivity.onCreate(MainActivity.kt:12)"}));
}

TEST(ReportFrames, AtMostThirty) {
  json frames = json::array();
  // All 40 frames are acceptable, so only the limit can drop any. The first 30 stay, #0 to #29,
  // which are the innermost calls.
  for (int i = 0; i < 40; ++i) frames.push_back("#" + std::to_string(i) + " f (quatrima_app/a.cpp:1:1)");
  const auto kept = diagnostics::filterReportFrames(frames);
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept.back(), "#29 f (quatrima_app/a.cpp:1:1)");
}

// The compact text of startupReport(1200) for this build's version.
const std::string kStartupReportText = R"({"platform":"linux","version":")" + std::string(build_config::kAppVersion) +
                                       R"(","kind":"startup","durationMs":1200,"eventTime":"2026-03-04T09:38:23.007Z"})";

// Computes the hash directly with OpenSSL instead of calling diagnostics::reportKey(), so the
// expected key does not come from the code being tested.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, high half first: 0xAF becomes "af". The 32 bytes of a SHA-256
    // digest therefore make 64 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

TEST(ReportFromEvent, CrashStartupAndOthers) {
  const auto crash = RemoteReports::fromEvent(
      event("crash", {{"errorType", "std::runtime_error"},
                      {"frames", {"#0 f (quatrima_app/a.cpp:1:2)", "#1 main (/usr/src/main.c:3:0)"}}}));
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->dump(),
            R"x({"platform":"linux","version":")x" + std::string(build_config::kAppVersion) +
                R"x(","kind":"crash","errorType":"std::runtime_error",)x"
            R"x("frames":["#0 f (quatrima_app/a.cpp:1:2)"],"eventTime":"2026-03-04T09:38:23.007Z"})x");

  // A crash event without details still yields a report, with a placeholder type and an empty
  // frame list rather than missing keys.
  const auto unknown = RemoteReports::fromEvent(event("crash", json::object()));
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["errorType"], "UnknownError");
  EXPECT_EQ((*unknown)["frames"], ordered_json::array());

  EXPECT_EQ(startupReport(1200).dump(),
            kStartupReportText);
  // The other categories give an empty optional, so ordinary log events never turn into reports.
  EXPECT_FALSE(RemoteReports::fromEvent(event("application", json::object())));
  EXPECT_FALSE(RemoteReports::fromEvent(event("connection", json::object())));
}

// The hash covers the exact compact text, so changing the order or spelling of a report's keys
// changes its reportKey. The text is written out by hand above to make such a change visible.
TEST(ReportFromEvent, KeyIsSha256OfTheCompactReport) {
  const auto message = diagnostics::reportMessage(startupReport(1200));
  std::vector<std::string> keys;
  for (const auto& item : message.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "reportKey", "report"}));
  EXPECT_EQ(message["type"], "submitClientReport");
  EXPECT_EQ(message["reportKey"], sha256Hex(kStartupReportText));
  EXPECT_EQ(message["report"], startupReport(1200));
}

// Keeps a copy of each message and never acknowledges one, so a report stays queued until the test
// itself calls acknowledge().
class FakeSender : public ReportSender {
 public:
  void sendReport(const ordered_json& message) override { sent.push_back(message); }
  std::vector<ordered_json> sent;
};

class RemoteReportsTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order of this list: the folder
  // and the scheduler exist before the log, and the log before the reports that refer to it.
  RemoteReportsTest() : log(temp.path() / "diagnostics"), reports(log) {
    loop.setWallTime(std::chrono::system_clock::now());
  }

  // Worker jobs post back to this test's scheduler: let them finish before it goes.
  void TearDown() override { settle(loop, log.writesIdle()); }

  void initialize() { ASSERT_TRUE(settle(loop, reports.initialize(preferences))); }

  // Waits for the returned future, so that a test can look at the queue, the stored copy and the
  // sent messages right afterwards.
  void enqueue(ordered_json report) { ASSERT_TRUE(settle(loop, reports.enqueue(std::move(report)))); }

  // Throws if a queued report has no durationMs, so use it only when the queue holds nothing but
  // startup reports.
  std::vector<int> queuedDurations() const {
    std::vector<int> durations;
    for (const auto& message : reports.queue()) durations.push_back(message["report"]["durationMs"].get<int>());
    return durations;
  }

  std::vector<int> sentDurations() const {
    std::vector<int> durations;
    for (const auto& message : sender->sent) durations.push_back(message["report"]["durationMs"].get<int>());
    return durations;
  }

  // A key that was never stored is read as JSON null, whose size is 0, instead of making the parse
  // throw.
  json stored() const { return json::parse(preferences.getString(RemoteReports::kPreferenceKey).value_or("null")); }

  test::TempFolder temp{"quatrima-reports"};
  qtk::ScopedVirtualScheduler loop;
  platform::InMemoryPreferenceStore preferences;
  DiagnosticsService log;
  RemoteReports reports;
  // Shared, so the test can go on reading `sent` after handing the sender to attach().
  std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
};

// Equal duration and equal event time give equal keys, so the second enqueue() adds nothing to the
// queue or to the stored copy.
TEST_F(RemoteReportsTest, SameReportIsQueuedOnce) {
  initialize();
  enqueue(startupReport(5));
  enqueue(startupReport(5));
  ASSERT_EQ(reports.queue().size(), 1u);
  const auto& message = reports.queue()[0];
  EXPECT_EQ(message["type"], "submitClientReport");
  EXPECT_EQ(message["reportKey"], diagnostics::reportKey(startupReport(5)));
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(RemoteReportsTest, TwentySixthReportEvictsTheOldest) {
  initialize();
  // Durations 1 to 26 go in; the limit of 25 pushes out 1, so 2 becomes the oldest. The stored
  // array has to show the same shift.
  for (int i = 1; i <= 26; ++i) enqueue(startupReport(i));
  EXPECT_EQ(reports.queue().size(), 25u);
  EXPECT_EQ(queuedDurations().front(), 2);
  EXPECT_EQ(queuedDurations().back(), 26);
  const json array = stored();
  ASSERT_EQ(array.size(), 25u);
  EXPECT_EQ(array[0]["report"]["durationMs"], 2);
}

TEST_F(RemoteReportsTest, NothingIsSentUntilASenderIsAttached) {
  initialize();
  enqueue(startupReport(1));
  enqueue(startupReport(2));
  EXPECT_TRUE(sender->sent.empty());

  ASSERT_TRUE(settle(loop, reports.attach(sender)));
  EXPECT_EQ(sentDurations(), (std::vector<int>{1}));  // only the oldest, once

  // Adding a report triggers a send, but report 1 is still unacknowledged at the front, so it goes
  // out again and neither 2 nor 3 does.
  enqueue(startupReport(3));
  EXPECT_EQ(sentDurations(), (std::vector<int>{1, 1}));  // every flush sends the oldest
}

TEST_F(RemoteReportsTest, AcknowledgedReportsLeaveAndTheNextGoesOut) {
  initialize();
  enqueue(startupReport(1));
  enqueue(startupReport(2));
  ASSERT_TRUE(settle(loop, reports.attach(sender)));

  // get<std::string>() copies the key out of the queue before the call removes the message it came
  // from. Once report 1 is gone, report 2 is sent at once, without waiting for the timer.
  ASSERT_TRUE(settle(loop, reports.acknowledge(reports.queue()[0]["reportKey"].get<std::string>())));
  EXPECT_EQ(queuedDurations(), (std::vector<int>{2}));
  EXPECT_EQ(sentDurations(), (std::vector<int>{1, 2}));
  EXPECT_EQ(stored().size(), 1u);

  // An unknown key removes nothing and sends the oldest again.
  ASSERT_TRUE(settle(loop, reports.acknowledge("not-queued")));
  EXPECT_EQ(queuedDurations(), (std::vector<int>{2}));
  EXPECT_EQ(sentDurations(), (std::vector<int>{1, 2, 2}));
}

TEST_F(RemoteReportsTest, UnconfirmedReportIsResentEverySixtySecondsWhileAttached) {
  initialize();
  enqueue(startupReport(1));
  ASSERT_TRUE(settle(loop, reports.attach(sender)));
  ASSERT_EQ(sender->sent.size(), 1u);

  // After 59 s nothing new has gone out; one more second completes the first period and brings the
  // second send.
  loop.advance(std::chrono::seconds(59));
  EXPECT_EQ(sender->sent.size(), 1u);
  loop.advance(std::chrono::seconds(1));
  EXPECT_EQ(sender->sent.size(), 2u);
  loop.advance(std::chrono::seconds(60));
  EXPECT_EQ(sender->sent.size(), 3u);

  // Attaching again (a reconnect) keeps the one timer running.
  ASSERT_TRUE(settle(loop, reports.attach(sender)));
  // Attaching sends at once, which makes four. A second timer running beside the first would bring
  // the count after the next minute to six instead of five.
  EXPECT_EQ(sender->sent.size(), 4u);
  loop.advance(std::chrono::seconds(60));
  EXPECT_EQ(sender->sent.size(), 5u);

  reports.detach();
  loop.advance(std::chrono::seconds(300));
  EXPECT_EQ(sender->sent.size(), 5u);
  // No timer may remain after detach(). Silence alone would not show that, as a timer could still
  // fire and merely find no sender.
  EXPECT_EQ(loop.pendingTimers(), 0u);
  EXPECT_EQ(reports.queue().size(), 1u);  // the queue stays
}

// attach() cannot finish before the queue is loaded, so its work is still waiting when detach() is
// called. The later call must win, yet the future from attach() still has to complete.
TEST_F(RemoteReportsTest, DetachBeforeInitializationWinsOverAnEarlierAttach) {
  auto attached = reports.attach(sender);
  reports.detach();
  initialize();
  ASSERT_TRUE(settle(loop, attached));
  EXPECT_FALSE(reports.attached());
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

// The sender throws twice: first on the send made by attach(), then from the timer a minute later.
// Neither may surface, and the report stays queued for another try.
TEST_F(RemoteReportsTest, ThrowingSenderDoesNotEscape) {
  struct ThrowingSender : ReportSender {
    void sendReport(const ordered_json&) override { throw std::runtime_error("socket closed"); }
  };
  initialize();
  enqueue(startupReport(1));
  ::testing::internal::CaptureStderr();
  auto attached = reports.attach(std::make_shared<ThrowingSender>());
  ASSERT_TRUE(settle(loop, attached));
  loop.advance(std::chrono::seconds(60));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(attached.hasError());
  EXPECT_EQ(reports.queue().size(), 1u);
}

TEST_F(RemoteReportsTest, StoredQueueIsLoadedAndForeignContentIgnored) {
  // 34 entries are stored. The number and the text are skipped because they are not objects, which
  // leaves 32, and the limit cuts those to 25. "a" and "b" remain in front, so the surplus is not
  // taken from the beginning.
  json array = json::array({json{{"reportKey", "a"}}, 5, "text", json{{"reportKey", "b"}}});
  for (int i = 0; i < 30; ++i) array.push_back(json{{"reportKey", "k" + std::to_string(i)}});
  preferences.set(RemoteReports::kPreferenceKey, array.dump());
  initialize();
  ASSERT_EQ(reports.queue().size(), 25u);
  EXPECT_EQ(reports.queue()[0]["reportKey"], "a");
  EXPECT_EQ(reports.queue()[1]["reportKey"], "b");

  // Three kinds of unusable content: a string that is not JSON, JSON that is not an array, and a
  // stored value that is not even a string. Each must give an empty queue without making
  // initialize() hang.
  for (const json& foreign : {json("not json ["), json("{\"a\": 1}"), json(17)}) {
    platform::InMemoryPreferenceStore other({{RemoteReports::kPreferenceKey, foreign}});
    RemoteReports fresh(log);
    ASSERT_TRUE(settle(loop, fresh.initialize(other)));
    EXPECT_TRUE(fresh.queue().empty()) << foreign.dump();
  }
}

TEST_F(RemoteReportsTest, CrashAndStartupEventsOfTheLogBecomeReports) {
  // The reports come first because listeners get only events recorded after they have joined.
  initialize();
  ASSERT_TRUE(settle(loop, log.initialize()));
  json details = {{"durationMs", 812}};
  log.record("startup-metric", "İlk uygulama ekranı hazır.", "info", details);
  log.record("connection", "Sunucu bağlantısı kuruldu.");
  auto crashed = log.recordCrash(std::make_exception_ptr(std::runtime_error("boom")), StackTrace::current(), "root-zone");
  ASSERT_TRUE(settle(loop, crashed));
  // Nothing calls enqueue() here; the reports arrive through the log's event stream on later loop
  // turns, so the test waits for them. The start event and the connection event yield no report,
  // which leaves two.
  ASSERT_TRUE(loop.waitUntil([&] { return reports.queue().size() == 2; }, std::chrono::seconds(10)));

  EXPECT_EQ(reports.queue()[0]["report"]["kind"], "startup");
  EXPECT_EQ(reports.queue()[0]["report"]["durationMs"], 812);
  const auto& crash = reports.queue()[1]["report"];
  EXPECT_EQ(crash["kind"], "crash");
  EXPECT_EQ(crash["errorType"], "std::runtime_error");
  // The capture ran in test code, outside the app module: no frame may leave the machine.
  EXPECT_EQ(crash["frames"], ordered_json::array());
}

}  // namespace
}  // namespace quatrima
