// The privacy notice's text format read into blocks, its document read strictly, and the fetch
// against the fake server over HTTPS: the notice, a failing status, a silent server cut at 12 s,
// a trickling body whose transfer ends at 12 s, and slow answers that hold no thread.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/platform/preference_store.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/privacy_notice/privacy_notice.h"
#include "app/services/privacy_notice/privacy_notice_text.h"
#include "app/services/update/update_http.h"
#include "support/fake_server.h"
#include "support/loop_pump.h"
#include "support/raw_http_server.h"
#include "support/silent_listener.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "toolkit/async/run_on_worker.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using Kind = NoticeBlock::Kind;

// A compact picture of the blocks: "h1:Title", "p:plain [bold] plain", "ul:item|item".
std::string spansText(const std::vector<NoticeSpan>& spans) {
  // Brackets mark bold runs, so a run the parser took as bold ("p:[a] ve [b]") can be told from
  // text that kept its asterisks ("p:**a*b** sonra").
  std::string text;
  for (const auto& span : spans) text += span.bold ? "[" + span.text + "]" : span.text;
  return text;
}
// Runs the parser and turns each block into one string in document order, so a single vector
// comparison checks a block's kind, level, text and position together.
std::vector<std::string> outline(std::string_view notice) {
  std::vector<std::string> result;
  for (const NoticeBlock& block : parsePrivacyNoticeText(notice)) {
    switch (block.kind) {
      case Kind::Heading:
        // A heading's text comes from block.heading and not from spans. That is why bold marks in
        // a heading stay as written: "## İki **kalın**" gives "h2:İki **kalın**".
        result.push_back("h" + std::to_string(block.level) + ":" + block.heading);
        break;
      case Kind::Paragraph:
        result.push_back("p:" + spansText(block.spans));
        break;
      case Kind::List: {
        std::string items;
        // The bar goes in front of an item once something has been collected, so "madde devam" and
        // "ikinci" become "madde devam|ikinci". An empty first item would leave no bar behind it.
        for (const auto& item : block.items) items += (items.empty() ? "" : "|") + spansText(item);
        result.push_back("ul:" + items);
        break;
      }
    }
  }
  return result;
}

TEST(PrivacyNoticeText, LinesBecomeHeadingsParagraphsAndLists) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> blocks;
  };
  // In the first row the heading ends with its own line, "- madde" closes the paragraph without
  // needing a blank line, and the indented "devam" joins the item before it with one space. The
  // last row expects an empty vector, so empty input gives no blocks instead of one empty
  // paragraph.
  const std::vector<Case> cases = {
      {"heading, bold word, a list whose first item goes on in an indented line",
       "# Başlık\n\nBir **önemli** cümle.\n- madde\n  devam\n- ikinci", {"h1:Başlık", "p:Bir [önemli] cümle.", "ul:madde devam|ikinci"}},
      {"a hash without white space and four hashes are ordinary lines", "#etiket\n#### dört",
       {"p:#etiket #### dört"}},
      {"two and three hashes are the smaller heading, shown as written", "## İki **kalın**\n###\tÜç",
       {"h2:İki **kalın**", "h3:Üç"}},
      {"consecutive lines join, a blank line splits", "bir\niki\n\nüç", {"p:bir iki", "p:üç"}},
      {"CR LF line ends and trailing blanks", "bir  \r\niki\r\n", {"p:bir iki"}},
      {"asterisks around a text with an asterisk stay plain", "**a*b** sonra", {"p:**a*b** sonra"}},
      {"the first closing pair ends a bold run", "**a** ve **b**", {"p:[a] ve [b]"}},
      {"an unindented line after a list closes it", "- a\nsonra", {"ul:a", "p:sonra"}},
      {"a list item closes the paragraph, a heading closes the list", "metin\n- a\n# H", {"p:metin", "ul:a", "h1:H"}},
      {"a dash without white space is text; empty text gives nothing", "-a", {"p:-a"}},
      {"nothing at all", "", {}},
  };
  // The row's name goes into the trace because the texts contain line breaks. EXPECT lets the
  // remaining rows run after one has failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outline(c.text), c.blocks);
  }
}

TEST(PrivacyNoticeDocument, NeedsAnObjectWithAVersionAndAText) {
  const PrivacyNotice notice = parsePrivacyNoticeDocument(R"({"version":"2026-01","text":"# KVKK"})");
  EXPECT_EQ(notice.version, "2026-01");
  EXPECT_EQ(notice.text, "# KVKK");
  // A number is read in its text form.
  EXPECT_EQ(parsePrivacyNoticeDocument(R"({"version":3,"text":"t"})").version, "3");
  // In order: an empty text, a missing version, an array, a body that is not JSON, an empty body,
  // and bytes that can't occur in UTF-8. EXPECT_THROW names the exact type, so an exception of the
  // JSON library leaking out of the parser would fail here too.
  for (const char* body : {R"({"version":"v1","text":""})", R"({"text":"t"})", "[1,2]", "not json", "",
                           "\xff\xfe{}"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(parsePrivacyNoticeDocument(body), PrivacyNoticeError);
  }
}

// The members depend on their order: the certificates are written into the folder, and the server
// is built from the certificates. Moving one above what it uses would read a member that is not
// constructed yet.
class PrivacyNoticeFetchTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::TestCertificates certificates = test::makeTestCertificates(folder.path(), "notice-root");
  test::FakeServer server{test::FakeServerOptions{certificates.serverChainPem, certificates.serverKeyPem}};

  // The outcome of one fetch: the notice, or the failure's text.
  std::variant<PrivacyNotice, std::string> fetch(const std::string& origin, qtk::VirtualScheduler* time = nullptr) {
    // The fixture's own root goes along with the request; this is what lets the client accept the
    // fake server's chain.
    auto fetching = fetchPrivacyNotice(origin, certificates.rootPem);
    EXPECT_TRUE(test::pumpUntil([&] { return fetching.isReady(); }, time, 10s));
    // Only a PrivacyNoticeError becomes text. An exception of another type leaves the helper and
    // fails the test, so a string in the result also proves the type of the failure.
    try {
      return fetching.get();
    } catch (const PrivacyNoticeError& failure) {
      return std::string(failure.what());
    }
  }
};

TEST_F(PrivacyNoticeFetchTest, FetchesTheNoticeOverHttpsWithoutTheSessionHeader) {
  server.serveHttp("/kvkk.json", 200, nlohmann::json{{"version", "2026-08"}, {"text", "# Aydınlatma"}}.dump());
  const auto outcome = fetch(server.httpOrigin());
  // The streamed part is evaluated only when the assertion fails. On a success
  // std::get<std::string> would throw, as the variant then holds the notice.
  ASSERT_TRUE(std::holds_alternative<PrivacyNotice>(outcome)) << std::get<std::string>(outcome);
  EXPECT_EQ(std::get<PrivacyNotice>(outcome).version, "2026-08");
  // The size is asserted first because the next lines index the list; exactly one request also
  // means the fetch asked once.
  ASSERT_EQ(server.httpRequests().size(), 1u);
  EXPECT_EQ(server.httpRequests()[0].path, "/kvkk.json");
  EXPECT_FALSE(server.httpRequests()[0].sessionHeader);
}

TEST_F(PrivacyNoticeFetchTest, FailuresSayWhatWentWrong) {
  server.serveHttp("/kvkk.json", 503, "{}");
  // The body "{}" would be refused as a document as well, so the exact text "HTTP 503" shows that
  // the status is judged before the body is read as a notice.
  EXPECT_EQ(std::get<std::string>(fetch(server.httpOrigin())), "HTTP 503");
  server.serveHttp("/kvkk.json", 200, R"({"version":"v1","text":""})");
  // A 200 answer is not enough: the empty text is refused by the document rules, which therefore
  // apply inside the fetch too.
  EXPECT_TRUE(std::holds_alternative<std::string>(fetch(server.httpOrigin())));
  // A certificate under another root is not trusted.
  const test::TestCertificates other = test::makeTestCertificates(folder.path(), "other-root");
  test::FakeServer stranger{test::FakeServerOptions{other.serverChainPem, other.serverKeyPem}};
  stranger.serveHttp("/kvkk.json", 200, R"({"version":"v1","text":"t"})");
  EXPECT_TRUE(std::holds_alternative<std::string>(fetch(stranger.httpOrigin())));
  // The handshake fails before HTTP begins, so the other server, though it has a good notice to
  // give, never sees a request.
  EXPECT_TRUE(stranger.httpRequests().empty());
}

TEST(PrivacyNoticeFetchLimit, ASilentServerIsGivenUpAfterTwelveSeconds) {
  qtk::ScopedVirtualScheduler time;
  test::SilentListener silent;
  auto fetching = fetchPrivacyNotice("http://127.0.0.1:" + std::to_string(silent.port()), {});
  // Pumping first lets the fetch get going before the clock jumps.
  test::pumpFor(50ms, &time);
  time.advance(11900ms);
  test::pumpFor(20ms, &time);
  // The limit is bracketed: after an advance of 11,900 ms the fetch must still be waiting, and the
  // next 100 ms bring the advances to 12,000 ms and must end it.
  EXPECT_FALSE(fetching.isReady());
  time.advance(100ms);
  ASSERT_TRUE(test::pumpUntil([&] { return fetching.isReady(); }, &time, 5s));
  EXPECT_THROW(fetching.get(), PrivacyNoticeError);
}

// A body that trickles in keeps every pause short; the transfer still ends at 12 s, and with it
// the connection, instead of only the wait for it.
TEST(PrivacyNoticeFetchLimit, ATricklingBodyEndsItsTransferAtTwelveSeconds) {
  qtk::ScopedVirtualScheduler time;
  test::RawHttpServer dripping;
  dripping.answerWith("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
  auto fetching = fetchPrivacyNotice(dripping.origin(), {});
  // The clock is moved only after the request has arrived, so the drips below go into an answer
  // that is under way.
  ASSERT_TRUE(test::pumpUntil([&] { return dripping.requestCount() == 1; }, &time)) << "waited for the request";
  // Two rounds, at 5 s and 10 s, send one byte each of the promised 1000. The last byte arrives 2
  // s before the limit, so a timeout that restarted with each byte would not fire at 12 s; one on
  // the whole transfer does.
  for (int second = 5; second <= 10; second += 5) {
    time.advance(std::chrono::seconds(5));
    dripping.drip("{");
    test::pumpFor(20ms, &time);
  }
  EXPECT_FALSE(fetching.isReady());
  time.advance(2s);
  ASSERT_TRUE(test::pumpUntil([&] { return fetching.isReady(); }, &time)) << "waited for the fetch to give up";
  EXPECT_THROW(fetching.get(), PrivacyNoticeError);
  EXPECT_TRUE(test::pumpUntil([&] { return dripping.openConnectionCount() == 0; }, &time))
      << "waited for the client to end the transfer";
}

// Eight notices announced while the first is still trickling in are one transfer, and slow
// answers hold no thread: transfers that trickle forever (here the notice and eight signed
// documents) leave a preference save, a log line and a worker job their threads.
TEST(SlowHttpAnswers, LeaveFileWritesAndWorkerJobsTheirThreads) {
  test::TempFolder folder;
  test::RawHttpServer dripping;
  dripping.answerWith("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
  std::vector<qtk::Future<PrivacyNotice>> notices;
  // The same address eight times gives one request, while the documents below have a path each and
  // give eight. Hence the nine requests waited for, not sixteen.
  for (int i = 0; i < 8; ++i) notices.push_back(fetchPrivacyNotice(dripping.origin(), {}));
  std::vector<qtk::Future<std::string>> documents;
  for (int i = 0; i < 8; ++i) {
    documents.push_back(update::downloadBytes(dripping.origin() + "/document-" + std::to_string(i), {}, 65536));
  }
  ASSERT_TRUE(test::pumpUntil([&] { return dripping.requestCount() == 9; })) << "waited for nine requests";
  dripping.drip("x");

  platform::JsonFilePreferenceStore preferences(folder.path() / "preferences.json");
  preferences.set("quatrima_test", 1);
  auto saved = preferences.flush();
  DiagnosticsService log(folder.path() / "diagnostics");
  auto recorded = log.record("test", "Bir satır.", "info", nlohmann::json::object());
  auto job = qtk::runOnWorker([] { return 42; });
  // The transfers are still open at this point, so work queued behind them would have to wait for
  // them to end and miss the one second allowed here.
  EXPECT_TRUE(test::pumpUntil([&] { return saved.isReady() && recorded.isReady() && job.isReady(); }, nullptr, 1s))
      << "save " << saved.isReady() << ", log line " << recorded.isReady() << ", worker job " << job.isReady();
  // Nine requests and nine open connections after the jobs finished prove that the transfers were
  // pending the whole time; had they ended early, the check above would show nothing.
  EXPECT_EQ(dripping.requestCount(), 9u);
  EXPECT_EQ(dripping.openConnectionCount(), 9u);

  // One byte of the announced 1000 has been sent, so closing cuts each answer short. This must
  // reach all sixteen futures as an error, including the seven notices that joined the first
  // transfer.
  dripping.closeAll();
  EXPECT_TRUE(test::pumpUntil([&] {
    for (const auto& notice : notices) {
      if (!notice.isReady()) return false;
    }
    for (const auto& document : documents) {
      if (!document.isReady()) return false;
    }
    return true;
  })) << "waited for the transfers to end with their connections";
  for (const auto& notice : notices) EXPECT_TRUE(notice.hasError());
  for (const auto& document : documents) EXPECT_TRUE(document.hasError());
}

}  // namespace
}  // namespace quatrima
