// The real `quatrima` under the test X server: it connects to the fake server at start, keeps one
// instance per user, hides on close, and registers its tray icon with a tray host on the bus.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_output.h"
#include "support/fake_server.h"
#include "support/loop_pump.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_folder.h"
#include "shell/window_close_request.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::commandOutput;

// One user's private desktop folders and a fake server the program is pointed at.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run the tests through scripts/test.sh)";
    if (commandOutput({"sh", "-c", "command -v xdotool import"}).empty()) GTEST_SKIP() << "xdotool/imagemagick missing";
    ::chmod(home.path().c_str(), 0700);
    for (const char* sub : {"runtime", "state", "config", "data", "cache"}) fs::create_directory(home.path() / sub);
    ::chmod((home.path() / "runtime").c_str(), 0700);
    server.onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame()); });
  }

  void TearDown() override {
    for (GSubprocess* process : processes) {
      g_subprocess_force_exit(process);
      g_subprocess_wait(process, nullptr, nullptr);
      g_object_unref(process);
    }
  }

  GSubprocess* start(const std::vector<std::string>& arguments) {
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    const std::pair<const char*, fs::path> folders[] = {{"XDG_RUNTIME_DIR", "runtime"}, {"XDG_STATE_HOME", "state"},
                                                        {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                                        {"XDG_CACHE_HOME", "cache"}};
    for (const auto& [key, sub] : folders) g_subprocess_launcher_setenv(launcher, key, (home.path() / sub).c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "QUATRIMA_SERVER_URL", server.url().c_str(), TRUE);
    std::vector<const char*> argv{QUATRIMA_PROGRAM};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    if (process != nullptr) processes.push_back(process);
    return process;
  }

  // Waits for the process to end (pumping the fake server meanwhile); its exit status, 128 plus
  // the signal that ended it, or -1 when it did not end in time.
  int exitStatus(GSubprocess* process, std::chrono::milliseconds limit = 20s) {
    bool done = false;
    g_subprocess_wait_async(process, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                            &done);
    if (!test::pumpUntil([&] { return done; }, nullptr, limit)) return -1;
    if (g_subprocess_get_if_signaled(process)) return 128 + g_subprocess_get_term_sig(process);
    return g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
  }

  static std::string pidOf(GSubprocess* process) { return g_subprocess_get_identifier(process); }

  std::string visibleWindow(GSubprocess* process) {
    std::string id = commandOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid", pidOf(process), "--name", "^QUATRIMA$"});
    while (!id.empty() && (id.back() == '\n')) id.pop_back();
    return id.substr(0, id.find('\n'));
  }

  bool waitVisible(GSubprocess* process, bool visible, std::chrono::milliseconds limit = 15s) {
    return test::pumpUntil(
        [&] {
          std::this_thread::sleep_for(20ms);
          return visibleWindow(process).empty() != visible;
        },
        nullptr, limit);
  }

  // The splash has turned into the main window (closing earlier would be undone by that step,
  // which shows the window).
  bool waitMainWindow(GSubprocess* process) {
    return test::pumpUntil([&] { return geometryOf(visibleWindow(process)) == "1280x820"; }, nullptr, 15s);
  }

  std::string geometryOf(const std::string& window) {
    const std::string out = commandOutput({"xdotool", "getwindowgeometry", window});
    const auto at = out.find("Geometry: ");
    return at == std::string::npos ? "" : out.substr(at + 10, out.find('\n', at) - at - 10);
  }

  // Under load xdotool can miss a window that is mapped but not yet named; ask again briefly.
  void closeWindowOf(GSubprocess* process) {
    std::string window;
    test::pumpUntil([&] { return !(window = visibleWindow(process)).empty(); }, nullptr, 5s);
    ASSERT_TRUE(sendCloseRequest(window));
  }

  void screenshot(const std::string& name) {
    commandOutput({"import", "-window", "root", (fs::path(QUATRIMA_BINARY_DIR) / "tests" / (name + ".png")).string()});
  }

  // Every diagnostics event the program recorded so far.
  std::vector<nlohmann::json> logEvents() const {
    std::vector<nlohmann::json> events;
    const fs::path folder = home.path() / "state" / "QUATRIMA" / "diagnostics";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() != ".jsonl") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded()) events.push_back(std::move(event));
      }
    }
    return events;
  }

  std::vector<nlohmann::json> eventsOf(const std::string& category) const {
    std::vector<nlohmann::json> found;
    for (auto& event : logEvents()) {
      if (event.value("category", "") == category) found.push_back(event);
    }
    return found;
  }

  bool sendHandOver(const std::string& bytes) {
    const fs::path socket = home.path() / "runtime" / "quatrima" / "instance.sock";
    g_autoptr(GSocketClient) client = g_socket_client_new();
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(socket.c_str());
    g_autoptr(GSocketConnection) connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    if (connection == nullptr) return false;
    const bool written = g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), bytes.data(),
                                                   bytes.size(), nullptr, nullptr, nullptr);
    return g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr) && written;
  }

  test::TempFolder home{"quatrima-user"};
  test::FakeServer server;
  std::vector<GSubprocess*> processes;
};

TEST_F(ProgramTest, ConnectsAtStartAndShowsTheSplashThenTheSignInRoute) {
  GSubprocess* app = start({});
  ASSERT_NE(app, nullptr);
  // The first size the visible window is seen with is the splash's (read in the same poll:
  // under load xdotool can miss a window between two queries).
  std::string firstSize;
  ASSERT_TRUE(test::pumpUntil([&] { return !(firstSize = geometryOf(visibleWindow(app))).empty(); }, nullptr, 15s));
  EXPECT_EQ(firstSize, "380x420") << "the splash size";
  screenshot("shell-splash");
  // The connection starts with the app, and the server's "welcome" is taken in.
  ASSERT_TRUE(test::pumpUntil([&] { return !eventsOf("connection").empty() && server.connectionCount() >= 1; }, nullptr, 15s));
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        for (const auto& event : eventsOf("connection")) {
          if (event.value("message", "") == "Sunucu bağlantısı kuruldu.") return true;
        }
        return false;
      },
      nullptr, 15s));
  // After the splash the window takes its main size.
  ASSERT_TRUE(waitMainWindow(app));
  const auto metrics = eventsOf("startup-metric");
  ASSERT_EQ(metrics.size(), 1u);
  EXPECT_EQ(metrics[0]["message"], "İlk uygulama ekranı hazır.");
  EXPECT_TRUE(metrics[0]["details"]["durationMs"].is_number_integer());
  test::pumpFor(400ms);
  screenshot("shell-sign-in-route");
}

TEST_F(ProgramTest, ASignedInUserAcknowledgesThePrivacyNoticeWithOkudum) {
  // Onboarding was completed before, so only the privacy notice is offered.
  fs::create_directories(home.path() / "data" / "QUATRIMA");
  std::ofstream(home.path() / "data" / "QUATRIMA" / "preferences.json") << R"({"quatrima_onboarding_v1_completed":true})";
  // The server signs the user in at once and names a privacy notice version not acknowledged.
  server.onOpen([](test::FakeConnection& connection) {
    connection.send(test::FakeServer::welcomeFrame());
    connection.send(test::FakeServer::authSuccessFrame("token-p", test::FakeServer::userJson("u1", "ayse")));
    connection.send({{"type", "privacyNoticeStatus"}, {"version", "2026-08-05"}, {"acknowledgedVersion", ""}});
  });
  server.serveHttp("/kvkk.json", 200,
                   nlohmann::json{{"version", "2026-08-05"},
                                  {"text", "# Aydınlatma Metni\n\nVerileriniz **yalnızca** hizmet için işlenir."}}
                       .dump());
  GSubprocess* app = start({});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(waitMainWindow(app));
  // The page fetched the notice from the server's origin, without the session header.
  ASSERT_TRUE(test::pumpUntil([&] { return !server.httpRequests().empty(); }, nullptr, 15s));
  EXPECT_EQ(server.httpRequests()[0].path, "/kvkk.json");
  EXPECT_FALSE(server.httpRequests()[0].sessionHeader);
  test::pumpFor(800ms);
  screenshot("shell-privacy-notice");
  // "Okudum" spans the bottom of the window.
  const std::string window = visibleWindow(app);
  commandOutput({"xdotool", "mousemove", "--window", window, "640", "796", "click", "1"});
  ASSERT_TRUE(test::pumpUntil([&] { return server.countOfType("acknowledgePrivacyNotice") == 1; }, nullptr, 10s));
  EXPECT_EQ(server.framesOfType("acknowledgePrivacyNotice")[0]["version"], "2026-08-05");
}

TEST_F(ProgramTest, ASecondLaunchHandsOverItsArgumentsAndExitsZero) {
  GSubprocess* first = start({});
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(waitMainWindow(first));
  // The close button only hides the window; the program keeps running.
  closeWindowOf(first);
  ASSERT_TRUE(waitVisible(first, false));
  test::pumpFor(300ms);
  EXPECT_FALSE(g_subprocess_get_if_exited(first));

  GSubprocess* second = start({"quatrima://join/ABC1234"});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(exitStatus(second), 0);
  ASSERT_TRUE(waitVisible(first, true)) << "the first instance did not show its window";
  ASSERT_TRUE(test::pumpUntil([&] { return !eventsOf("single-instance").empty(); }, nullptr, 5s));
  const auto handOver = eventsOf("single-instance").front();
  EXPECT_EQ(handOver["details"]["arguments"], 1);
  EXPECT_EQ(handOver["details"]["show"], true);
  test::pumpFor(2500ms);  // past the splash: the route view names the waiting link
  screenshot("shell-handed-over-link");

  // A second start of the autostart entry does not bring the window up (show false, but its
  // argument list is not empty, so it does).
  closeWindowOf(first);
  ASSERT_TRUE(waitVisible(first, false));
  EXPECT_EQ(exitStatus(start({"--startup-tray"})), 0);
  EXPECT_TRUE(waitVisible(first, true));
}

// A user the server signs in at once, who finished the onboarding before.
class InvitationProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(home.path() / "data" / "QUATRIMA");
    std::ofstream(home.path() / "data" / "QUATRIMA" / "preferences.json") << R"({"quatrima_onboarding_v1_completed":true})";
    server.onOpen([](test::FakeConnection& connection) {
      connection.send(test::FakeServer::welcomeFrame());
      connection.send(test::FakeServer::authSuccessFrame("token-i", test::FakeServer::userJson("u1", "ayse")));
    });
  }

  // The invitation panel is up: its "Odaya Katıl" sends "joinRoom" for the invited room with
  // the empty password.
  void joinFromThePanel(GSubprocess* app, const std::string& screenshotName) {
    test::pumpFor(1200ms);  // past the shell's frame and the panel's first draw
    screenshot(screenshotName);
    const std::string window = visibleWindow(app);
    ASSERT_FALSE(window.empty());
    // The card is centred in the 1280x820 window; its button sits 97 px right of and 96 px
    // below the middle.
    commandOutput({"xdotool", "mousemove", "--window", window, "737", "506", "click", "1"});
    ASSERT_TRUE(test::pumpUntil([&] { return server.countOfType("joinRoom") >= 1; }, nullptr, 10s))
        << "\"joinRoom\" from the invitation panel";
    const auto join = server.framesOfType("joinRoom").back();
    EXPECT_EQ(join["roomId"], "ABC1234");
    EXPECT_EQ(join["password"], "");
  }
};

TEST_F(InvitationProgramTest, AJoinLinkGivenAtStartShowsTheInvitationPanel) {
  GSubprocess* app = start({"quatrima://join/ABC1234"});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(waitMainWindow(app));
  joinFromThePanel(app, "shell-invitation-at-start");
}

TEST_F(InvitationProgramTest, AJoinLinkHandedOverToARunningInstanceShowsTheInvitationPanel) {
  GSubprocess* first = start({});
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(waitMainWindow(first));
  test::pumpFor(500ms);
  EXPECT_EQ(server.countOfType("joinRoom"), 0);
  EXPECT_EQ(exitStatus(start({"quatrima://join/abc1234"})), 0);
  joinFromThePanel(first, "shell-invitation-handed-over");
}

TEST_F(ProgramTest, MalformedOrOversizedHandOversAreRefusedAndShowTheWindow) {
  GSubprocess* app = start({});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(waitMainWindow(app));
  const struct {
    const char* name;
    std::string bytes;
    bool shows;
  } cases[] = {
      {"not JSON", "quatrima://join/ABC1234", true},
      {"arguments not a list", R"({"show":false,"arguments":"x"})", true},
      {"oversized", std::string(R"({"show":false,"arguments":[")") + std::string(100 * 1024, 'a') + "\"]}", true},
      {"nothing to do", R"({"show":false,"arguments":[]})", false},
  };
  for (const auto& c : cases) {
    closeWindowOf(app);
    ASSERT_TRUE(waitVisible(app, false)) << c.name;
    ASSERT_TRUE(sendHandOver(c.bytes)) << c.name;
    if (c.shows) {
      EXPECT_TRUE(waitVisible(app, true)) << c.name;
    } else {
      test::pumpFor(1s);
      EXPECT_TRUE(visibleWindow(app).empty()) << c.name;
      ASSERT_TRUE(sendHandOver(R"({"show":true,"arguments":[]})"));
      ASSERT_TRUE(waitVisible(app, true));
    }
  }
  EXPECT_EQ(eventsOf("single-instance").size(), std::size(cases) + 1);
}

TEST_F(ProgramTest, TheTrayIconRegistersAndItsMenuDrivesTheWindow) {
  test::StatusNotifierWatcher watcher;
  if (!watcher.owned()) GTEST_SKIP() << "no session bus, or another tray watcher owns the name";
  GSubprocess* app = start({"--startup-tray"});
  ASSERT_NE(app, nullptr);
  const unsigned pid = std::stoul(pidOf(app));
  const test::TrayRegistration* item = nullptr;
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        for (const auto& registration : watcher.registrations()) {
          if (registration.pid == pid) item = &registration;
        }
        return item != nullptr;
      },
      nullptr, 15s));
  const test::TrayRegistration registered = *item;
  // A start to the tray keeps the window hidden.
  test::pumpFor(1s);
  EXPECT_TRUE(visibleWindow(app).empty());

  auto labels = [&] {
    std::vector<std::string> result;
    for (const auto& entry : watcher.menuOf(registered)) result.push_back(entry.separator ? "---" : entry.label);
    return result;
  };
  ASSERT_TRUE(test::pumpUntil([&] { return labels().size() == 4; }, nullptr, 5s));
  EXPECT_EQ(labels(), (std::vector<std::string>{"QUATRIMA’i Göster", "Overlay’i Aç", "---", "Çıkış"}));

  const auto entries = watcher.menuOf(registered);
  ASSERT_TRUE(watcher.click(registered, entries[0].id));
  ASSERT_TRUE(waitVisible(app, true));
  EXPECT_EQ(geometryOf(visibleWindow(app)), "1280x820");
  ASSERT_TRUE(test::pumpUntil([&] { return !labels().empty() && labels()[0] == "QUATRIMA’i Gizle"; }, nullptr, 5s));
  screenshot("shell-tray-start-shown");

  closeWindowOf(app);
  ASSERT_TRUE(waitVisible(app, false));
  ASSERT_TRUE(test::pumpUntil([&] { return !labels().empty() && labels()[0] == "QUATRIMA’i Göster"; }, nullptr, 5s));

  ASSERT_TRUE(watcher.click(registered, watcher.menuOf(registered)[3].id));
  EXPECT_EQ(exitStatus(app), 0) << "the tray's exit ends the program";
}

}  // namespace
}  // namespace quatrima
