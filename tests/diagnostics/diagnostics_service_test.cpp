/*
 * Drives DiagnosticsService through its public calls on a virtual scheduler and compares what it
 * leaves in the session file, in crash files and in the in-memory recentEvents(). The tests get
 * their services from the fixture's make(), which keeps them alive until TearDown has drained
 * their writes. The ring changes inside record(), while file lines arrive later, so a test settles
 * writesIdle() before it reads the session file. Listeners are later still: they are called on a
 * following loop turn. The last test shows that logging failures stay inside the service, while a
 * failed crash file is reported to the caller.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/build_config.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "tests/diagnostics/diagnostics_test_support.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::readFile;
using test::settle;

// Parses one JSON value per line and throws on a line that is blank or cut short, so a torn write
// fails the test. The newline that ends the last line adds no entry: "{}\n{}\n" gives two. A file
// that cannot be opened reads as empty text and gives no lines.
std::vector<json> jsonLines(const std::filesystem::path& file) {
  std::vector<json> lines;
  std::istringstream text(readFile(file));
  for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
  return lines;
}

class DiagnosticsServiceTest : public ::testing::Test {
 protected:
  // File modification times come from the real clock. Starting the virtual wall clock at the same
  // moment keeps the two comparable.
  DiagnosticsServiceTest() { loop.setWallTime(std::chrono::system_clock::now()); }

  // Lies several levels below the temporary folder, so the parents are missing as well until
  // something creates them.
  std::filesystem::path folder() const { return temp.path() / "state" / "QUATRIMA" / "diagnostics"; }

  // The ASSERT leaves only this helper, not the calling test. It proves that the future became
  // ready in time and does not look at hasError().
  void initialize(DiagnosticsService& service) { ASSERT_TRUE(settle(loop, service.initialize())); }

  // Holding each service by pointer keeps the returned reference valid when the vector grows, and
  // lets the service outlive the test body so that TearDown can wait for its writes.
  DiagnosticsService& make(const std::filesystem::path& folder) {
    services.push_back(std::make_unique<DiagnosticsService>(folder));
    return *services.back();
  }

  // Worker jobs post back to this test's scheduler: let them finish before it goes.
  void TearDown() override {
    for (const auto& service : services) settle(loop, service->writesIdle());
  }

  // Members are destroyed in reverse order: the services first, then the scheduler they post to,
  // then the temporary folder. Keep this order when adding members.
  test::TempFolder temp{"quatrima-diagnostics"};
  qtk::ScopedVirtualScheduler loop;
  std::vector<std::unique_ptr<DiagnosticsService>> services;
};

TEST_F(DiagnosticsServiceTest, InitializeCreatesTheFolderAndLogsTheStart) {
  // The fixed local time makes the file name predictable: 09:05:03 and 7 ms on 4 March 2026
  // becomes 20260304-090503-007.
  loop.setWallTime(test::localTime(2026, 3, 4, 9, 5, 3, 7));
  DiagnosticsService& service = make(folder());
  initialize(service);

  EXPECT_TRUE(service.initialized());
  EXPECT_EQ(service.sessionFile(), folder() / "session-20260304-090503-007.jsonl");
  // A ready initialize() is not taken as proof that the start line is on disk, so the pending
  // writes are drained before the file is read.
  ASSERT_TRUE(settle(loop, service.writesIdle()));
  const auto lines = jsonLines(service.sessionFile());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["category"], "application");
  EXPECT_EQ(lines[0]["message"], "QUATRIMA başlatıldı.");
  EXPECT_EQ(lines[0]["details"]["version"], build_config::kAppVersion);
  EXPECT_EQ(lines[0]["details"]["operatingSystem"], "linux");

  // A second call completes at once and names no new file.
  EXPECT_TRUE(service.initialize().isReady());
}

// Nothing calls initialize() here. The first record() has to bring about the start event itself,
// and that event must come before the caller's own in the ring.
TEST_F(DiagnosticsServiceTest, RecordBeforeInitializeInitializesFirst) {
  DiagnosticsService& service = make(folder());
  auto recorded = service.record("connection", "Sunucu bağlantısı başlatıldı.");
  ASSERT_TRUE(settle(loop, recorded));
  const auto events = service.recentEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].category, "application");
  EXPECT_EQ(events[1].message, "Sunucu bağlantısı başlatıldı.");
}

TEST_F(DiagnosticsServiceTest, LinesFollowCallOrderAndHoldNoSecrets) {
  DiagnosticsService& service = make(folder());
  initialize(service);
  // Fire and forget, as the client does: the lines still land in call order.
  for (int i = 0; i < 40; ++i) {
    service.record("connection", "olay " + std::to_string(i), i % 2 ? "warning" : "info", {{"n", i}});
  }
  // Both values contain "very-secret", one at the top level and one in a nested object, so a
  // single text search over the file covers both.
  service.record("authentication", "Kullanıcı oturumu doğrulandı.", "info",
                 {{"sessionToken", "st-very-secret"}, {"nested", {{"password", "pw-very-secret"}}}});
  service.record("connection", "Boş ayrıntı");
  ASSERT_TRUE(settle(loop, service.writesIdle()));

  const auto lines = jsonLines(service.sessionFile());
  // 43 lines are the start line, 40 numbered events, the authentication event and the one without
  // details. The start line takes index 0, which is why event i is found at i + 1 and the last two
  // at 41 and 42.
  ASSERT_EQ(lines.size(), 43u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(lines[i + 1]["message"], "olay " + std::to_string(i));
    EXPECT_EQ(lines[i + 1]["level"], i % 2 ? "warning" : "info");
  }
  EXPECT_EQ(lines[41]["details"]["sessionToken"], "[REDACTED]");
  EXPECT_EQ(lines[41]["details"]["nested"]["password"], "[REDACTED]");
  // Without details the key is left out altogether, rather than written as null or {}.
  EXPECT_FALSE(lines[42].contains("details"));
  const std::string text = readFile(service.sessionFile());
  EXPECT_EQ(text.find("very-secret"), std::string::npos);
  // The ring must hold the redacted copy too, not just the file. Indexes agree with the file here
  // because fewer than 250 events were recorded.
  EXPECT_EQ(service.recentEvents()[41].details["sessionToken"], "[REDACTED]");
}

TEST_F(DiagnosticsServiceTest, RingKeepsExactlyTheNewest250OldestFirst) {
  DiagnosticsService& service = make(folder());
  initialize(service);
  // The bound is inclusive, so 251 events follow the start event, 252 in all. The ring drops the
  // two oldest, the start event and "olay 0", which leaves "olay 1" at the front.
  for (int i = 0; i <= 250; ++i) {
    service.record("connection", "olay " + std::to_string(i));
    // The ring changes inside record(), before any file write.
    EXPECT_EQ(service.recentEvents().back().message, "olay " + std::to_string(i));
  }
  const auto events = service.recentEvents();
  ASSERT_EQ(events.size(), 250u);
  EXPECT_EQ(events.front().message, "olay 1");
  EXPECT_EQ(events.back().message, "olay 250");
  ASSERT_TRUE(settle(loop, service.writesIdle()));
  EXPECT_EQ(jsonLines(service.sessionFile()).size(), 252u);  // the file keeps everything
}

TEST_F(DiagnosticsServiceTest, EventsReachOnlyListenersPresentAtRecording) {
  DiagnosticsService& service = make(folder());
  initialize(service);
  std::vector<DiagnosticEvent> early;
  std::vector<DiagnosticEvent> late;
  auto first = service.events().listen([&](const DiagnosticEvent& event) { early.push_back(event); });
  service.record("overlay", "Overlay penceresi açılamadı.", "warning", {{"attempts", 3}, {"authToken", "x"}});
  // Joins after record() but before the loop turn that delivers the event. That `late` stays empty
  // shows the audience is fixed at recording, not at delivery.
  auto second = service.events().listen([&](const DiagnosticEvent& event) { late.push_back(event); });
  EXPECT_TRUE(early.empty());  // delivered on a later loop turn
  loop.runUntilIdle();
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].level, "warning");
  // Listeners receive the redacted details as well; the harmless number passes through unchanged.
  EXPECT_EQ(early[0].details, (json{{"attempts", 3}, {"authToken", "[REDACTED]"}}));
  EXPECT_TRUE(late.empty());
}

// The qualified name of this type is part of what the crash test expects in errorType, so renaming
// it or moving it out of the anonymous namespace changes that string.
struct CustomFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(DiagnosticsServiceTest, CrashWritesAFileNamedByItsTimeThenRecordsAnEvent) {
  DiagnosticsService& service = make(folder());
  initialize(service);
  const auto crashedAt = test::localTime(2026, 3, 4, 9, 5, 3, 7);
  // The clock moves after initialize(), so the crash file's name can only match if it is taken
  // from the time of the crash and not from the start of the session.
  loop.setWallTime(crashedAt);

  auto crashed = service.recordCrash(std::make_exception_ptr(CustomFailure("bağlantı koptu")),
                                     StackTrace::current(), "root-zone");
  ASSERT_TRUE(settle(loop, crashed));
  ASSERT_FALSE(crashed.hasError());

  const auto file = folder() / "crash-20260304-090503-007.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  // ordered_json keeps the keys as they stand in the file. Plain json would sort them and make the
  // order check below meaningless.
  const auto crash = nlohmann::ordered_json::parse(readFile(file));
  std::vector<std::string> keys;
  for (const auto& item : crash.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "version", "source", "fatal", "error", "stackTrace",
                                            "operatingSystem", "operatingSystemVersion"}));
  // The time inside the file is UTC, while the stamp in its name is local time.
  EXPECT_EQ(crash["time"], diagnostics::utcIsoTime(crashedAt));
  EXPECT_EQ(crash["source"], "root-zone");
  EXPECT_EQ(crash["fatal"], true);
  EXPECT_EQ(crash["error"], "bağlantı koptu");
  EXPECT_NE(crash["stackTrace"].get<std::string>().find("#0 "), std::string::npos);
  // Twelve characters cover the brace, the newline, two spaces and the eight characters of "time"
  // with its quotes, colon and space.
  EXPECT_EQ(readFile(file).substr(0, 12), "{\n  \"time\": ");  // indented by two spaces

  const auto event = service.recentEvents().back();
  EXPECT_EQ(event.category, "crash");
  EXPECT_EQ(event.level, "error");
  EXPECT_EQ(event.message, "Yakalanmamış uygulama hatası kaydedildi.");
  EXPECT_EQ(event.details["source"], "root-zone");
  EXPECT_EQ(event.details["file"], file.string());
  EXPECT_EQ(event.details["errorType"], "quatrima::(anonymous namespace)::CustomFailure");
  ASSERT_TRUE(event.details["frames"].is_array());
  EXPECT_FALSE(event.details["frames"].empty());
  // The event carries the trace as an array of at most 30 frames; the crash file holds it as one
  // string.
  EXPECT_LE(event.details["frames"].size(), 30u);
}

// A thrown int has no what(), yet its type must still be named. An empty trace gives an empty
// array, not a missing key. The `false` overrides the default, which the previous test shows to be
// fatal.
TEST_F(DiagnosticsServiceTest, NonFatalCrashOfANonStandardError) {
  DiagnosticsService& service = make(folder());
  initialize(service);
  auto crashed = service.recordCrash(std::make_exception_ptr(42), StackTrace(), "camera", false);
  ASSERT_TRUE(settle(loop, crashed));
  const auto event = service.recentEvents().back();
  EXPECT_EQ(event.details["fatal"], false);
  EXPECT_EQ(event.details["errorType"], "int");
  EXPECT_EQ(event.details["frames"], json::array());
}

TEST_F(DiagnosticsServiceTest, PruningDeletesOnlyFilesOlderThan21Days) {
  std::filesystem::create_directories(folder() / "archive");
  const auto old = folder() / "crash-old.json";
  const auto recent = folder() / "crash-recent.json";
  const auto oldSession = folder() / "session-old.jsonl";
  const auto nested = folder() / "archive" / "crash-nested.json";
  for (const auto& file : {old, recent, oldSession, nested}) test::writeFile(file, "{}");
  // 22 and 20 days lie a full day on either side of the limit, so the time the test takes to run
  // cannot change the outcome.
  test::makeOlder(old, std::chrono::hours(22 * 24));
  test::makeOlder(oldSession, std::chrono::hours(22 * 24));
  test::makeOlder(recent, std::chrono::hours(20 * 24));
  test::makeOlder(nested, std::chrono::hours(40 * 24));
  // Has to follow the write of the nested file, since adding an entry renews the folder's own
  // modification time. With both aged, neither is spared for being recent.
  test::makeOlder(folder() / "archive", std::chrono::hours(40 * 24));

  DiagnosticsService& service = make(folder());
  initialize(service);
  // Pruning may still be running when initialize() is ready, so each deletion is awaited. The
  // survivors are looked at afterwards, when pruning is known to have been at work.
  ASSERT_TRUE(loop.waitUntil([&] { return !std::filesystem::exists(old); }, 10s));
  EXPECT_TRUE(loop.waitUntil([&] { return !std::filesystem::exists(oldSession); }, 10s));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(nested));  // sub-folders are never entered
  EXPECT_TRUE(std::filesystem::exists(service.sessionFile()));
}

TEST_F(DiagnosticsServiceTest, UnusableFolderKeepsTheAppRunning) {
  // The folder would sit below a regular file, so it can never be created.
  test::writeFile(temp.path() / "not-a-folder", "x");
  DiagnosticsService& service = make(temp.path() / "not-a-folder" / "QUATRIMA" / "diagnostics");
  std::vector<std::string> heard;
  auto listening = service.events().listen([&](const DiagnosticEvent& event) { heard.push_back(event.message); });

  ::testing::internal::CaptureStderr();
  auto initialized = service.initialize();
  // Ready and without error: a log that cannot be written must not make start-up or record() fail
  // for the caller. The problem is only told on stderr.
  ASSERT_TRUE(settle(loop, initialized));
  EXPECT_FALSE(initialized.hasError());
  auto recorded = service.record("connection", "Sunucu bağlantısı kuruldu.");
  ASSERT_TRUE(settle(loop, recorded));
  EXPECT_FALSE(recorded.hasError());
  ASSERT_TRUE(settle(loop, service.writesIdle()));
  // Listeners are called on a later loop turn, so the loop has to run dry before `heard` is
  // compared.
  loop.runUntilIdle();
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(errors.find("Tanılama günlüğü yazılamadı: "), std::string::npos);
  EXPECT_EQ(service.recentEvents().size(), 2u);
  EXPECT_EQ(heard, (std::vector<std::string>{"QUATRIMA başlatıldı.", "Sunucu bağlantısı kuruldu."}));

  // A crash file that cannot be written is the caller's failure, and records no event.
  auto crashed = service.recordCrash(std::make_exception_ptr(std::runtime_error("x")), StackTrace(), "root-zone");
  ASSERT_TRUE(settle(loop, crashed));
  EXPECT_TRUE(crashed.hasError());
  EXPECT_EQ(service.recentEvents().size(), 2u);
}

}  // namespace
}  // namespace quatrima
