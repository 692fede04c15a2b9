// The diagnostics screen's rules as tables: the self-test's verdicts and its summary level, the
// summary cards, the key test in virtual time, the checklist in the package, the package's name
// on a fixed clock; and the health probe against a local HTTP server.
#include <gtest/gtest.h>

#include "app/models/date_time.h"
#include "app/screens/diagnostics/logic/health_probe.h"
#include "app/screens/diagnostics/logic/key_test.h"
#include "app/screens/diagnostics/logic/package_rules.h"
#include "app/screens/diagnostics/logic/self_test_rules.h"
#include "tests/models/scoped_time_zone.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::diagnostics_screen {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One slash joins the origin and the path: an origin without a trailing slash gains one, and an
// origin that already ends in a slash does not get a second.
TEST(SelfTestRules, HealthAddressAndVerdicts) {
  EXPECT_EQ(healthUrl("https://sohbet.example"), "https://sohbet.example/health");
  EXPECT_EQ(healthUrl("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/health");
  struct Case {
    std::optional<int> status;
    bool ok;
    const char* detail;
  };
  // 204 counts as success in HTTP yet fails here, so loosening the rule to the whole 2xx range
  // would break that row. An empty status means no HTTP answer came at all and gets its own text
  // instead of a code.
  const Case cases[] = {
      {200, true, "Sunucu yanıt veriyor."},
      {204, false, "HTTP 204 yanıtı alındı."},
      {503, false, "HTTP 503 yanıtı alındı."},
      {std::nullopt, false, "Sunucu sağlık adresine ulaşılamadı."},  // unreachable or past 8 s
  };
  for (const auto& c : cases) {
    const SelfTestResult result = healthResult(c.status);
    EXPECT_EQ(result.label, "Sunucu sağlık kontrolü");
    EXPECT_EQ(result.ok, c.ok) << c.detail;
    // A bad health answer has to be a plain failure: with the warning flag set, it would no longer
    // count among the failures that raise the summary level.
    EXPECT_FALSE(result.warning) << c.detail;
    EXPECT_EQ(result.detail, c.detail);
  }
}

TEST(SelfTestRules, RelayTable) {
  struct Case {
    const char* name;
    // Each entry is one ICE server as JSON, whose "urls" may be a list, a single string or absent;
    // the rows cover all three.
    std::vector<json> servers;
    Verdict verdict;
    const char* detail;
  };
  // The relay must match "turn:" with its colon, in either case. "turns:relay.example:5349" has an
  // "s" where the colon would be, so it stays a warning. One matching address in any server is
  // enough, as "second server" shows, and only an empty server list fails outright.
  const Case cases[] = {
      {"none", {}, Verdict::failed, "ICE yapılandırması alınamadı."},
      {"stun only", {{{"urls", {"stun:stun.example:3478"}}}}, Verdict::warning,
       "ICE var ancak TURN yedek rotası görünmüyor."},
      {"secure relay only", {{{"urls", {"turns:relay.example:5349"}}}}, Verdict::warning,
       "ICE var ancak TURN yedek rotası görünmüyor."},
      {"relay in a list", {{{"urls", {"stun:a", "turn:relay.example:3478"}}}}, Verdict::passed,
       "STUN/TURN yedek rotası hazır."},
      {"single text", {{{"urls", "turn:relay.example:3478"}}}, Verdict::passed, "STUN/TURN yedek rotası hazır."},
      {"upper case", {{{"urls", "TURN:relay.example"}}}, Verdict::passed, "STUN/TURN yedek rotası hazır."},
      {"second server", {{{"urls", "stun:a"}}, {{"urls", {"turn:b"}}}}, Verdict::passed,
       "STUN/TURN yedek rotası hazır."},
      {"no urls", {{{"username", "u"}}}, Verdict::warning, "ICE var ancak TURN yedek rotası görünmüyor."},
  };
  for (const auto& c : cases) {
    const SelfTestResult result = relayResult(c.servers);
    EXPECT_EQ(result.label, "WebRTC / TURN");
    EXPECT_EQ(verdictOf(result), c.verdict) << c.name;
    EXPECT_EQ(result.detail, c.detail) << c.name;
  }
}

TEST(SelfTestRules, ConnectionDevicesMediaAndTheSummaryLevel) {
  // The arguments are connected, then signed in. Without a connection the result fails, and a
  // connection without a session is only a warning.
  EXPECT_EQ(connectionResult(false, false), (SelfTestResult{"Canlı bağlantı", false, "WebSocket bağlantısı kapalı.", false}));
  EXPECT_EQ(verdictOf(connectionResult(true, false)), Verdict::warning);
  EXPECT_EQ(connectionResult(true, false).detail, "Sunucu bağlı, oturum açık değil.");
  EXPECT_EQ(verdictOf(connectionResult(true, true)), Verdict::passed);
  EXPECT_EQ(microphoneResult(2).detail, "2 giriş aygıtı kullanılabilir.");
  EXPECT_EQ(microphoneResult(0).detail, "Kullanılabilir giriş aygıtı bulunamadı.");
  EXPECT_EQ(outputResult(1).detail, "1 çıkış aygıtı kullanılabilir.");
  EXPECT_EQ(verdictOf(outputResult(0)), Verdict::failed);
  EXPECT_EQ(mediaResult(false, false).detail, "Kamera ve ekran paylaşımı kapalı; kaynak tutulmuyor.");
  EXPECT_EQ(mediaResult(false, true).detail, "Aktif paylaşım durumu tutarlı görünüyor.");
  EXPECT_EQ(resultText(microphoneResult(2)), "Mikrofon: 2 giriş aygıtı kullanılabilir.");

  // Warnings alone keep the completion at "info"; one failure makes it a warning.
  const SelfTestSummary warningsOnly = summarize({connectionResult(true, false), microphoneResult(1)});
  EXPECT_EQ(warningsOnly.level, "info");
  // A warning is counted apart from the passes: the connection without a session gives warnings 1,
  // and the one microphone gives passed 1.
  EXPECT_EQ(warningsOnly.details(), (json{{"passed", 1}, {"warnings", 1}, {"failed", 0}}));
  EXPECT_EQ(summarize({healthResult(503), microphoneResult(1)}).level, "warning");
}

TEST(SummaryCards, FiguresNeedPeersAndMetrics) {
  // Fields not set below keep their defaults, and the first round relies on that: no session, no
  // voice channel, no connected peers, no route and no frame rate.
  SummaryFacts facts;
  facts.connected = true;
  facts.inputs = 0;
  facts.outputs = 2;
  facts.jitterMs = 4.25;
  facts.bitrateKbps = 31.6;
  facts.rttMs = 40;
  facts.packetLossPercent = 1.5;
  facts.qualityLevel = "warn";
  std::vector<SummaryCard> cards = summaryCards(facts);
  ASSERT_EQ(cards.size(), 11u);
  EXPECT_EQ(cards[0], (SummaryCard{"Sunucu", "Bağlı", kGreen}));
  EXPECT_EQ(cards[1], (SummaryCard{"Oturum", "Açık değil", kGreyBlue}));
  EXPECT_EQ(cards[2], (SummaryCard{"Ses Kanalı", "Bağlı değil", kGreyBlue}));
  EXPECT_EQ(cards[3].value, "0 • —");
  // No connected peer: latency and loss stay "—"; jitter and bit rate show what a peer reports.
  EXPECT_EQ(cards[4], (SummaryCard{"Gecikme", "—", kAmber}));
  EXPECT_EQ(cards[5].value, "—");
  // 4.25 is exact in binary, so printing one decimal meets a tie and rounds to the even digit,
  // 4.2. A formatter that rounds halves up would give 4.3 and fail here.
  EXPECT_EQ(cards[6], (SummaryCard{"Jitter", "4.2 ms", kAmber}));
  EXPECT_EQ(cards[7], (SummaryCard{"Ses veri hızı", "32 kb/sn", kBlue}));
  EXPECT_EQ(cards[8].value, "—");
  EXPECT_EQ(cards[9], (SummaryCard{"Ses Aygıtları", "0 giriş • 2 çıkış", kAmber}));
  EXPECT_EQ(cards[10], (SummaryCard{"Ekran Paylaşımı", "Kapalı", kGreyBlue}));

  // The same facts are changed and the cards built again, so values set earlier, such as the 40 ms
  // round trip, now appear because peers are connected.
  facts.connectedPeerCount = 2;
  facts.qualityRoute = "TURN";
  facts.qualityLevel = "bad";
  facts.videoFps = 29.97;
  facts.inVoice = true;
  cards = summaryCards(facts);
  EXPECT_EQ(cards[3].value, "2 • TURN");
  // The colour follows the quality level, not the figure: the round trip is still 40 ms, but
  // moving from "warn" to "bad" turns the card from amber to red.
  EXPECT_EQ(cards[4], (SummaryCard{"Gecikme", "40 ms", kRed}));
  EXPECT_EQ(cards[5].value, "%1.5");
  EXPECT_EQ(cards[8].value, "30.0");
  EXPECT_EQ(cards[2].color, kGreen);
  EXPECT_EQ(qualityColor("good"), kGreen);
  EXPECT_EQ(qualityColor("idle"), kGreyBlue);

  // The level is a fraction shown as a percentage and held to 0 to 100, so 1.7 reads %100 and -1
  // reads %0.
  EXPECT_EQ(micLevelText(0.42), "%42");
  EXPECT_EQ(micLevelText(1.7), "%100");
  EXPECT_EQ(micLevelText(-1), "%0");
}

TEST(PackageRules, NameOnAFixedClock) {
  // The name is written in local time, so the zone is pinned to keep the result independent of the
  // machine. Istanbul is three hours ahead of UTC: 06:05:03 becomes 09-05-03.
  const ScopedTimeZone zone("Europe/Istanbul");
  const auto at = *parseIso8601("2026-12-16T06:05:03.123Z");
  EXPECT_EQ(suggestedPackageName(at), "QUATRIMA-Tanilama-2026-12-16T09-05-03-123.zip");
  // Milliseconds are always written with three digits, while microseconds add three more only when
  // they are not zero: 123 ms and 456 us give 123456.
  EXPECT_EQ(suggestedPackageName(at + 456us), "QUATRIMA-Tanilama-2026-12-16T09-05-03-123456.zip");
  EXPECT_EQ(suggestedPackageName(*parseIso8601("2026-01-02T00:00:00Z")), "QUATRIMA-Tanilama-2026-01-02T03-00-00-000.zip");
}

TEST(PackageRules, ManualValidationListsEveryKeyInTableOrder) {
  // The ordered JSON type keeps insertion order. The plain one sorts its keys, and the comparison
  // with the dumped text below would fail.
  const nlohmann::ordered_json snapshot = {{"connected", true}, {"voiceStatus", "off"}};
  nlohmann::ordered_json input = packageInput(snapshot, {});
  EXPECT_EQ(input.dump(),
            R"({"connected":true,"voiceStatus":"off","manualValidation":{"music":"not_tested","device":"not_tested",)"
            R"("rejoin":"not_tested","new_to_old":"not_tested","old_to_new":"not_tested","both_directions":"not_tested"}})");
  // Answers overwrite the defaults by key, and an empty answer counts as none, so "device" stays
  // "not_tested".
  input = packageInput(snapshot, {{"rejoin", "passed"}, {"both_directions", "failed"}, {"device", ""}});
  EXPECT_EQ(input["manualValidation"]["rejoin"], "passed");
  EXPECT_EQ(input["manualValidation"]["both_directions"], "failed");
  EXPECT_EQ(input["manualValidation"]["device"], "not_tested");
  // The entry about the other desktop's ducking is never shown here.
  EXPECT_FALSE(kChecklist[0].shown);
  // This pins which entry the check above is about. Although hidden on screen, "music" is still
  // written to the package.
  EXPECT_EQ(std::string(kChecklist[0].key), "music");
}

TEST(PackageRules, NewestEventsFirstAtMostFourteen) {
  std::vector<int> oldestFirst(20);
  for (int i = 0; i < 20; ++i) oldestFirst[static_cast<std::size_t>(i)] = i;
  const auto shown = newestFirst(oldestFirst, kShownEvents);
  ASSERT_EQ(shown.size(), 14u);
  // Of the events 0 to 19, the newest fourteen are 19 down to 6.
  EXPECT_EQ(shown.front(), 19);
  EXPECT_EQ(shown.back(), 6);
  EXPECT_EQ(newestFirst(std::vector<int>{1, 2}, kShownEvents), (std::vector<int>{2, 1}));
}

class KeyTestRun : public ::testing::Test {
 protected:
  qtk::ScopedVirtualScheduler loop;
  std::vector<bool> capture;
  std::vector<std::string> records;
  // Declared last so that it is destroyed first: its destructor calls setCapture, which writes to
  // the capture vector above.
  std::unique_ptr<KeyTest> test = std::make_unique<KeyTest>(KeyTestHooks{
      .setCapture = [this](bool on) { capture.push_back(on); },
      .record = [this](const std::string& message, const std::string& level, const std::string& signature,
                       const std::string& device) { records.push_back(level + ":" + message + ":" + signature + ":" + device); },
      .changed = {}});
};

TEST_F(KeyTestRun, FirstRealPressCompletesOnce) {
  EXPECT_EQ(test->text(), "Henüz test edilmedi");
  test->start();
  EXPECT_TRUE(test->capturing());
  test->onInput(false, false, "CTRL+K", "keyboard");  // a release
  test->onInput(true, true, "CTRL+K", "keyboard");    // auto-repeat
  EXPECT_TRUE(test->capturing());
  test->onInput(true, false, "CTRL+K", "keyboard");
  test->onInput(true, false, "CTRL+J", "keyboard");  // after completion: ignored
  EXPECT_FALSE(test->capturing());
  EXPECT_EQ(test->text(), "CTRL+K • keyboard");
  // Capture goes on once and off once; the ignored second press must not switch it again.
  EXPECT_EQ(capture, (std::vector<bool>{true, false}));
  EXPECT_EQ(records, (std::vector<std::string>{"info:Global tuş testi başarılı.:CTRL+K:keyboard"}));
  loop.advance(20s);  // the limit was cancelled
  EXPECT_EQ(records.size(), 1u);
}

TEST_F(KeyTestRun, TimesOutAfterTenSecondsAndCancelsOnRequest) {
  test->start();
  // One millisecond short of the ten-second limit the test still listens, and the next millisecond
  // ends it.
  loop.advance(9999ms);
  EXPECT_TRUE(test->capturing());
  loop.advance(1ms);
  EXPECT_FALSE(test->capturing());
  EXPECT_EQ(test->text(), "Zaman aşımı: giriş algılanmadı");
  EXPECT_EQ(records, (std::vector<std::string>{"warning:Global tuş testi zaman aşımına uğradı.::"}));
  test->start();  // a new start from any outcome
  test->cancel();
  EXPECT_EQ(test->text(), "Test iptal edildi");
  loop.advance(20s);
  // Cancelling writes no record and stops the timer, so the only record is still that of the first
  // run's timeout.
  EXPECT_EQ(records.size(), 1u);
  // Going away mid-test switches capture off.
  test->start();
  // Drops the switches made so far, so what remains can only come from the destructor.
  capture.clear();
  test.reset();
  EXPECT_EQ(capture, (std::vector<bool>{false}));
}

TEST(HealthProbe, StatusesOfALocalServer) {
  test::FakeServer server;
  server.serveHttp("/ok", 200, "{}");
  server.serveHttp("/empty", 204, "");
  server.serveHttp("/down", 503, "{}");
  const auto probe = [](const std::string& url) {
    auto probing = probeHealth(url, {});
    // The answer arrives while the loop is pumped. EXPECT is used because gtest's fatal assertions
    // do not compile in a lambda that returns a value.
    EXPECT_TRUE(test::pumpUntil([&] { return probing.isReady(); }, nullptr, 10s)) << url;
    return probing.get();
  };
  EXPECT_EQ(probe(server.httpOrigin() + "/ok"), 200);
  EXPECT_EQ(probe(server.httpOrigin() + "/empty"), 204);
  EXPECT_EQ(probe(server.httpOrigin() + "/down"), 503);
  // Error codes come back as they are; judging them is left to healthResult.
  EXPECT_EQ(probe(server.httpOrigin() + "/missing"), 404);
  // With nothing listening on port 1 the connection is refused, which gives an empty status rather
  // than a code.
  EXPECT_EQ(probe("http://127.0.0.1:1/health"), std::nullopt);
}

}  // namespace
}  // namespace quatrima::diagnostics_screen
