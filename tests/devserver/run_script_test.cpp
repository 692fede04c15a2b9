// `scripts/run.sh` with no server configured, on a tree that is already built: it starts the
// development server, points the real program at it, and the window reaches the sign-in route
// connected (the splash turned into the main window, the server's welcome taken in, nobody
// signed in).
#include <gio/gio.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_output.h"
#include "support/loop_pump.h"
#include "support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::commandOutput;

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RunScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run the tests through scripts/test.sh)";
    if (commandOutput({"sh", "-c", "command -v xdotool import"}).empty()) GTEST_SKIP() << "xdotool/imagemagick missing";
    ::chmod(home.path().c_str(), 0700);
    for (const char* sub : {"runtime", "state", "config", "data", "cache"}) fs::create_directory(home.path() / sub);
    ::chmod((home.path() / "runtime").c_str(), 0700);
  }

  void TearDown() override {
    if (script == nullptr) return;
    // The script, the server and the program share one process group of their own.
    const pid_t group = static_cast<pid_t>(std::stol(g_subprocess_get_identifier(script)));
    ::kill(-group, SIGTERM);
    bool ended = false;
    g_subprocess_wait_async(script, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                            &ended);
    if (!test::pumpUntil([&] { return ended; }, nullptr, 10s)) ::kill(-group, SIGKILL);
    test::pumpFor(200ms);
    ::kill(-group, SIGKILL);
    g_object_unref(script);
  }

  void startScript() {
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    const std::pair<const char*, const char*> folders[] = {{"XDG_RUNTIME_DIR", "runtime"}, {"XDG_STATE_HOME", "state"},
                                                           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"}};
    for (const auto& [key, sub] : folders) g_subprocess_launcher_setenv(launcher, key, (home.path() / sub).c_str(), TRUE);
    g_subprocess_launcher_unsetenv(launcher, "QUATRIMA_SERVER_URL");
    g_subprocess_launcher_setenv(launcher, "QUATRIMA_SKIP_BUILD", "1", TRUE);
    g_subprocess_launcher_setenv(launcher, "QUATRIMA_BUILD_DIR", QUATRIMA_BINARY_DIR, TRUE);
    g_subprocess_launcher_setenv(launcher, "QUATRIMA_DEV_PORT", "0", TRUE);
    g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { ::setpgid(0, 0); }, nullptr, nullptr);
    const std::string script_path = std::string(QUATRIMA_SOURCE_DIR) + "/scripts/run.sh";
    const char* argv[] = {script_path.c_str(), nullptr};
    script = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
    ASSERT_NE(script, nullptr);
  }

  fs::path consoleFile() const { return home.path() / "data" / "quatrima-devserver" / "console.log"; }

  bool programLogged(const std::string& message) const {
    const fs::path folder = home.path() / "state" / "QUATRIMA" / "diagnostics";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() != ".jsonl") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.value("message", "") == message) return true;
      }
    }
    return false;
  }

  std::string mainWindowGeometry() const {
    const std::string ids = commandOutput({"xdotool", "search", "--all", "--onlyvisible", "--name", "^QUATRIMA$"});
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);) {
      const std::string out = commandOutput({"xdotool", "getwindowgeometry", id});
      if (out.find("Geometry: 1280x820") != std::string::npos) return "1280x820";
    }
    return {};
  }

  test::TempFolder home;
  GSubprocess* script = nullptr;
};

TEST_F(RunScriptTest, StartsTheDevelopmentServerAndTheWindowReachesTheSignInRouteConnected) {
  startScript();
  std::string console;
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        std::this_thread::sleep_for(20ms);
        console = readFile(consoleFile());
        return console.find("Hesap: deniz") != std::string::npos;
      },
      nullptr, 20s))
      << "waiting for the server's console with the seeded users; so far: " << console;
  std::smatch port;
  ASSERT_TRUE(std::regex_search(console, port, std::regex("ws://127\\.0\\.0\\.1:([0-9]+)/ws")));

  ASSERT_TRUE(test::pumpUntil(
      [&] {
        std::this_thread::sleep_for(50ms);
        return programLogged("Sunucu bağlantısı kuruldu.");
      },
      nullptr, 30s))
      << "waiting for the program to take in the development server's welcome";
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        std::this_thread::sleep_for(50ms);
        return !mainWindowGeometry().empty();
      },
      nullptr, 30s))
      << "waiting for the splash to turn into the main window";
  // Connected and nobody signed in: the router shows sign-in. The server counts the connection.
  const std::string health =
      commandOutput({"bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/" + port[1].str() + " && printf 'GET /health HTTP/1.0\\r\\n\\r\\n' >&3 && cat <&3"});
  EXPECT_NE(health.find("\"connections\":1"), std::string::npos) << health;
  EXPECT_FALSE(programLogged("Kullanıcı oturumu doğrulandı."));
  test::pumpFor(400ms);
  commandOutput({"import", "-window", "root", (fs::path(QUATRIMA_BINARY_DIR) / "tests" / "run-script-sign-in.png").string()});
}

}  // namespace
}  // namespace quatrima
