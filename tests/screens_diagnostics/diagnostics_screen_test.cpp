// The diagnostics screen in a real window: the self-test's rows, the summary and live tests,
// the wide and the compact layout, the newest events, and the package export read back with
// libzip (its entries, the checklist's answers, and none of the secrets planted in the log).
#include <gtest/gtest.h>

#include <zip.h>

#include "app/screens/diagnostics/diagnostics_screen.h"
#include "app/screens/diagnostics/views/diagnostics_view.h"
#include "app/screens/shell/views/snack_bar.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using diagnostics_screen::DiagnosticsView;

std::map<std::string, std::string> readZipEntries(const std::filesystem::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return {};
  std::map<std::string, std::string> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string data(stat.size, '\0');
    zip_file_t* content = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (stat.size > 0) zip_fread(content, data.data(), stat.size);
    zip_fclose(content);
    entries[zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)] = std::move(data);
  }
  zip_discard(archive);
  return entries;
}

class DiagnosticsScreen : public test::DialogHostTest {
 protected:
  void open() {
    DiagnosticsScreenPorts ports;
    ports.diagnostics = &log;
    ports.probeHealth = [this](std::string url) {
      probed.push_back(url);
      return qtk::Future<std::optional<int>>::ready(healthStatus);
    };
    ports.choosePath = [this](const std::string& name) {
      suggested.push_back(name);
      return qtk::Future<std::optional<std::filesystem::path>>::ready(chosenPath);
    };
    ports.setGlobalInputCapture = [this](bool on) { capture.push_back(on); };
    closed = openDiagnosticsScreen(*ui->host, *client, ports);
    view = ui->await<DiagnosticsView>("diagnostics-screen");
    ASSERT_NE(view, nullptr) << "the screen never showed";
  }

  // The screen listens to the log and the client, which the fixture ends after the window.
  void TearDown() override {
    if (closed && !closed->isReady() && ui->click("diagnostics-close")) pumpUntil([&] { return closed->isReady(); });
    test::DialogHostTest::TearDown();
  }

  std::optional<int> healthStatus = 200;
  std::optional<std::filesystem::path> chosenPath;
  std::vector<std::string> probed;
  std::vector<std::string> suggested;
  std::vector<bool> capture;
  std::optional<qtk::Future<void>> closed;
  DiagnosticsView* view = nullptr;
};

TEST_F(DiagnosticsScreen, SelfTestResultsSummaryAndEvents) {
  QuatrimaStateChanges changes;
  changes.iceServers = JsonList{json{{"urls", json::array({"stun:stun.example:3478"})}}};
  QuatrimaClientTestAccess::update(*client, changes);
  open();
  EXPECT_TRUE(view->resultTexts().empty()) << "no results before the first run";
  EXPECT_FALSE(view->compact());
  ASSERT_TRUE(ui->click("diagnostics-self-test"));
  ASSERT_TRUE(pumpUntil([&] { return view->resultTexts().size() == 6; })) << "the self-test never finished";
  // The endpoint's WebSocket path ("/ws") is not part of the health address.
  EXPECT_EQ(probed, (std::vector<std::string>{server->httpOrigin() + "/health"}));
  const std::vector<std::string> expected = {
      "Sunucu sağlık kontrolü: Sunucu yanıt veriyor.",
      "Canlı bağlantı: WebSocket ve oturum açık.",
      "WebRTC / TURN: ICE var ancak TURN yedek rotası görünmüyor.",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(view->resultTexts()[i], expected[i]);
  EXPECT_TRUE(view->resultTexts()[5].starts_with("Medya oturumu: "));
  const auto events = view->eventMessages();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "Otomatik tanılama tamamlandı.") << "newest first";
  const auto summary = view->summaryTexts();
  ASSERT_EQ(summary.size(), 11u);
  EXPECT_EQ(summary[0], (std::pair<std::string, std::string>{"Sunucu", "Bağlı"}));
  EXPECT_EQ(summary[1], (std::pair<std::string, std::string>{"Oturum", "Doğrulandı"}));
  EXPECT_EQ(summary[4].second, "—");
  EXPECT_EQ(view->micPercent().get_text(), "%0");
  drainFrames();
  ui->screenshot("diagnostics-wide");

  // The key test switches capture on and a real key press completes it.
  ASSERT_TRUE(ui->click("diagnostics-key-test"));
  EXPECT_EQ(capture, (std::vector<bool>{true}));
  EXPECT_EQ(view->keyText().get_text(), "Bir tuşa veya mouse tuşuna basın…");
  client->globalInputEvents().add(GlobalInputEvent{"K", "CTRL+K", true, false, "keyboard"});
  ASSERT_TRUE(pumpUntil([&] { return view->keyText().get_text() == "CTRL+K • keyboard"; })) << view->keyText().get_text();
  EXPECT_EQ(capture, (std::vector<bool>{true, false}));

  ASSERT_TRUE(ui->click("diagnostics-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed->isReady(); }));
}

TEST_F(DiagnosticsScreen, NarrowWindowUsesTheCompactLayout) {
  ui = std::make_unique<test::DialogWindow>(599, 760, time.get());
  open();
  EXPECT_TRUE(view->compact());
  EXPECT_FALSE(view->keyRow().get_visible()) << "no key capture row when compact";
  EXPECT_EQ(view->packageButton().get_tooltip_text(), "Tanılama paketi");
  ui->screenshot("diagnostics-compact");
}

TEST_F(DiagnosticsScreen, PackageHoldsTheEntriesAndAnswersAndNoPlantedSecret) {
  const std::vector<std::string> secrets = {"tok-ABCDEF-123456", "p4ss-w0rd!", "turn-secret-9"};
  log.record("connection", "resume failed: sessionToken=tok-ABCDEF-123456 password: p4ss-w0rd!");
  log.record("voice", "ICE turn:alice:turn-secret-9@relay.example:3478 hazır değil", "warning",
             json{{"url", "turn://alice:turn-secret-9@relay.example"}});
  open();
  chosenPath = folder.path() / "paket";  // typed without ".zip"
  Gtk::ComboBoxText* rejoin = view->checklistChoice("rejoin");
  ASSERT_NE(rejoin, nullptr);
  rejoin->set_active_id("passed");
  view->checklistChoice("both_directions")->set_active_id("failed");
  EXPECT_EQ(view->checklistChoice("music"), nullptr) << "the ducking entry is never shown here";
  ASSERT_TRUE(ui->click("diagnostics-package"));
  const std::filesystem::path written = folder.path() / "paket.zip";
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(written) && view->packageButton().get_sensitive(); }, 20s))
      << "the package was never written";
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_TRUE(suggested[0].starts_with("QUATRIMA-Tanilama-") && suggested[0].ends_with(".zip")) << suggested[0];
  Gtk::Widget* bar = visibleSnackBar(*ui->host);
  ASSERT_NE(bar, nullptr);

  const auto entries = readZipEntries(written);
  ASSERT_TRUE(entries.contains("diagnostic-summary.json"));
  ASSERT_TRUE(entries.contains("README.txt"));
  bool sessionLog = false;
  for (const auto& [name, data] : entries) {
    sessionLog = sessionLog || name.starts_with("logs/session-");
    for (const auto& secret : secrets) EXPECT_EQ(data.find(secret), std::string::npos) << name << " holds " << secret;
  }
  EXPECT_TRUE(sessionLog);
  const json summary = json::parse(entries.at("diagnostic-summary.json"));
  const json& validation = summary["snapshot"]["manualValidation"];
  EXPECT_EQ(validation, (json{{"music", "not_tested"},
                              {"device", "not_tested"},
                              {"rejoin", "passed"},
                              {"new_to_old", "not_tested"},
                              {"old_to_new", "not_tested"},
                              {"both_directions", "failed"}}));
  EXPECT_TRUE(summary["snapshot"].contains("connected")) << "the client's snapshot comes along";

  // Cancelled: nothing is written and nothing is shown.
  chosenPath.reset();
  const auto before = log.recentEvents().size();
  ASSERT_TRUE(ui->click("diagnostics-package"));
  pumpUntil([&] { return suggested.size() == 2 && view->packageButton().get_sensitive(); });
  EXPECT_EQ(log.recentEvents().size(), before);
}

TEST_F(DiagnosticsScreen, AFailedWriteIsRecordedAndShown) {
  test::TempFolder blocked;
  std::filesystem::create_directories(blocked.path() / "dosya.zip" / "x");  // a folder where the file should go
  chosenPath = blocked.path() / "dosya.zip";
  open();
  ASSERT_TRUE(ui->click("diagnostics-package"));
  ASSERT_TRUE(pumpUntil([&] {
    const auto events = log.recentEvents();
    return !events.empty() && events.back().category == "crash";
  }, 20s)) << "no crash record";
  EXPECT_EQ(log.recentEvents().back().details.value("source", ""), "diagnostic-package");
  EXPECT_TRUE(pumpUntil([&] { return view->packageButton().get_sensitive(); }));
  ASSERT_NE(visibleSnackBar(*ui->host), nullptr);
}

}  // namespace
}  // namespace quatrima
