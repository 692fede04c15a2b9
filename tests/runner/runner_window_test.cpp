// Starts the real `quatrima` program under the test session's X server.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/command_output.h"

namespace {

namespace fs = std::filesystem;

// Each case launches the built program as a child process and judges it from outside. Most go
// through runProbe, which makes the program load the probe module; that module writes what it saw
// to a JSON file and closes its window, and runProbe reads the file once the program has ended.
// Expected values in those cases therefore mirror keys the probe writes, so the two must change
// together. The splash case loads no probe: it finds the live window with xdotool and counts
// pixels in screenshots before it kills the program.
bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// The defaults stand for a program that did not start, was ended by a signal or was killed at the
// limit. The status means something only when exited is true.
struct Finished {
  bool exited = false;
  int status = -1;
};

// Runs the program with the given arguments and extra environment; waits at most `limit`.
Finished runProgram(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& env,
                    std::chrono::seconds limit) {
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  // Adds to the environment inherited from the test. TRUE overwrites, so of two entries with the
  // same key the later one wins.
  for (const auto& [key, value] : env) g_subprocess_launcher_setenv(launcher, key.c_str(), value.c_str(), TRUE);
  std::vector<const char*> argv{QUATRIMA_PROGRAM};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  // The spawn call takes a null-terminated array. The pointers borrow from the arguments' strings,
  // which outlive the call.
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  if (process == nullptr) return {};
  // Wait on a private main loop, bounded by the limit.
  g_autoptr(GMainContext) context = g_main_context_new();
  // Has to come before the asynchronous wait, which reports its end to the context that is the
  // thread's default when it starts. Without it the callback would go to another context and the
  // loop below would run until the timeout.
  g_main_context_push_thread_default(context);
  g_autoptr(GMainLoop) loop = g_main_loop_new(context, FALSE);
  g_subprocess_wait_async(process, nullptr, [](GObject*, GAsyncResult*, gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
  }, loop);
  // Whichever comes first, the program's end or this timer, quits the loop; the exit check
  // afterwards tells the two apart.
  GSource* timeout = g_timeout_source_new_seconds(static_cast<guint>(limit.count()));
  g_source_set_callback(timeout, [](gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  }, loop, nullptr);
  g_source_attach(timeout, context);
  g_main_loop_run(loop);
  // When the program ended first, the timer is still attached and has to be taken out. The unref
  // then gives back the reference held since its creation.
  g_source_destroy(timeout);
  g_source_unref(timeout);
  if (!g_subprocess_get_if_exited(process)) {
    g_subprocess_force_exit(process);
    // Reaps the killed child, so none is left running or as a zombie for the next case.
    g_subprocess_wait(process, nullptr, nullptr);
    g_main_context_pop_thread_default(context);
    return {};
  }
  g_main_context_pop_thread_default(context);
  return {true, g_subprocess_get_exit_status(process)};
}

using quatrima::test::commandOutput;

// The name makes the report's file name, so runs with different names do not overwrite each
// other's report. Failures are recorded here without ending the test; callers get an empty object
// when there is no report and must check for it.
nlohmann::json runProbe(const std::vector<std::string>& arguments,
                        std::vector<std::pair<std::string, std::string>> env, const std::string& name) {
  const fs::path report = fs::path(QUATRIMA_BINARY_DIR) / "tests" / ("runner-probe-" + name + ".json");
  // A report left by an earlier run would otherwise be read as this one's if the probe wrote
  // nothing.
  fs::remove(report);
  // Added after the caller's entries, so these two win over the same keys given by a caller.
  env.emplace_back("QTK_APP_MODULE", QUATRIMA_PROBE_MODULE);
  env.emplace_back("QTK_PROBE_REPORT", report.string());
  const auto finished = runProgram(arguments, env, std::chrono::seconds(30));
  EXPECT_TRUE(finished.exited) << "the program did not end after the probe closed its window";
  EXPECT_EQ(finished.status, 0);
  std::ifstream in(report);
  if (!in.good()) {
    ADD_FAILURE() << "the probe module wrote no report";
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(in);
}

TEST(RunnerWindow, HandsArgumentsToTheAppModuleAndShowsTheWindowAtTheFirstFrame) {
  if (!haveDisplay()) GTEST_SKIP() << "no X display (run the tests through scripts/test.sh)";
  const auto json = runProbe({"--startup-tray", "quatrima://join/ABC1234", "https://x.example/u/ayşe"}, {}, "x11");
  // Reading a missing key from a const json object is undefined, so an empty report has to stop
  // the test before the lookups below.
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json["arguments"],
            nlohmann::json::array({"--startup-tray", "quatrima://join/ABC1234", "https://x.example/u/ayşe"}));
  // The probe notes this about 200 ms after its start, just before it adds its label as the
  // window's first content.
  EXPECT_FALSE(json["visibleBeforeContent"].get<bool>()) << "the window showed before the first frame";
  EXPECT_TRUE(json["visibleAfterFirstFrame"].get<bool>());
  // No window manager runs under the test X server, so the title is a plain one.
  EXPECT_EQ(json["title"], "QUATRIMA");
  EXPECT_FALSE(json["hasHeaderBar"].get<bool>());
  EXPECT_TRUE(json["decorated"].get<bool>());
  // This is the default size set on the window, not the size it was given on screen.
  EXPECT_EQ(json["defaultSize"], nlohmann::json::array({1280, 720}));
  EXPECT_EQ(json["replies"]["restoreFrame"], "success");
  EXPECT_EQ(json["replies"]["maximize"], "notImplemented");
}

TEST(RunnerWindow, WaylandGetsAHeaderBarWithTheTitleAndWindowButtons) {
  const char* runtime = std::getenv("QUATRIMA_TEST_WAYLAND_RUNTIME");
  const char* display = std::getenv("QUATRIMA_TEST_WAYLAND_DISPLAY");
  if (runtime == nullptr || display == nullptr) GTEST_SKIP() << "no headless Wayland compositor in this session";
  // The socket is looked up by display name inside the runtime directory, so both are passed
  // together. GDK_BACKEND keeps GTK from choosing X11 when DISPLAY is set as well.
  const auto json = runProbe({}, {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", display}, {"GDK_BACKEND", "wayland"}},
                             "wayland");
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json["arguments"], nlohmann::json::array());
  EXPECT_TRUE(json["hasHeaderBar"].get<bool>());
  EXPECT_EQ(json["headerBar"]["title"], "QUATRIMA");
  EXPECT_TRUE(json["headerBar"]["showCloseButton"].get<bool>());
  // Names before the colon go to the start of the bar and names after it to the end, so all three
  // buttons sit at the end.
  EXPECT_EQ(json["headerBar"]["decorationLayout"], ":minimize,maximize,close");
  EXPECT_TRUE(json["headerBar"]["visible"].get<bool>());
  EXPECT_FALSE(json["visibleBeforeContent"].get<bool>());
  EXPECT_TRUE(json["visibleAfterFirstFrame"].get<bool>());
  EXPECT_EQ(json["replies"]["restoreFrame"], "success");
}

// The web engine is a module the runner loads for the first view, so a start maps none of it; the
// channel answers from the start all the same, and a module that does not load is an error
// answer, never a crash.
TEST(RunnerWindow, TheWebEngineLoadsWithTheFirstViewOnly) {
  if (!haveDisplay()) GTEST_SKIP() << "no X display";
  struct Step {
    const char* name;
    const char* answer;
    const char* message;  // of an error
    bool engineMapped;
  };
  const char* kBadId = "Geçersiz oynatıcı.";
  const char* kClosed = "Oynatıcı kapalı.";
  const char* kBadSource = "Geçersiz müzik kaynağı.";
  const char* kNoWebViews = "Web görünümü bu kurulumda açılamıyor.";
  // These calls come before any view exists, so the engine must stay unmapped through all of them.
  // An unknown method on a missing view is answered as closed; only with an open view, further
  // down, does it become notImplemented.
  const std::vector<Step> beforeTheView = {
      {"withoutId", "error:music_webview", kBadId, false},
      {"boundsOfNoView", "error:music_webview", kClosed, false},
      {"unknownOfNoView", "error:music_webview", kClosed, false},
      {"musicPage", "error:music_webview", kBadSource, false},
      {"otherPage", "error:music_webview", kBadSource, false},
  };
  struct Setup {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<Step> then;
  };
  // Both setups send the same calls and part at "preview". With the module, a second create for id
  // 1 is refused but the first view still answers, and the engine stays mapped after dispose.
  // Without it no view comes to exist, so the second create fails like the first and the later
  // calls find the view closed.
  const Setup setups[] = {
      {"web-views",
       {},
       {{"preview", "success", "", true},
        {"sameIdAgain", "error:music_webview", kBadSource, true},
        {"status", "success", "", true},
        {"unknown", "notImplemented", "", true},
        {"dispose", "success", "", true},
        {"statusAfterDispose", "error:music_webview", kClosed, true}}},
      {"web-views-missing",
       {{"QUATRIMA_WEB_VIEWS_MODULE", (fs::path(QUATRIMA_BINARY_DIR) / "tests" / "no-such-module.so").string()}},
       {{"preview", "error:music_webview", kNoWebViews, false},
        {"sameIdAgain", "error:music_webview", kNoWebViews, false},
        {"status", "error:music_webview", kClosed, false},
        {"unknown", "error:music_webview", kClosed, false},
        {"dispose", "error:music_webview", kClosed, false},
        {"statusAfterDispose", "error:music_webview", kClosed, false}}},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    auto env = setup.env;
    env.emplace_back("QTK_PROBE_WEB_VIEWS", "1");
    // A server nobody answers on: the preview's page does not load, the view exists all the same.
    env.emplace_back("QUATRIMA_SERVER_URL", "ws://127.0.0.1:9/ws");
    // The probe builds the preview's address from this origin, which has the host and port of the
    // server address above. The refused "otherPage" has a similar path on another host.
    env.emplace_back("QTK_PROBE_PREVIEW_ORIGIN", "http://127.0.0.1:9");
    const auto json = runProbe({}, env, setup.name);
    ASSERT_TRUE(json.contains("webViews")) << json.dump();
    const auto& views = json["webViews"];
    EXPECT_FALSE(views["engineMappedAtStart"].get<bool>()) << "the runner started with the web engine mapped";
    std::vector<Step> steps = beforeTheView;
    steps.insert(steps.end(), setup.then.begin(), setup.then.end());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      ASSERT_TRUE(views.contains(step.name)) << views.dump();
      EXPECT_EQ(views[step.name]["answer"], step.answer);
      // The probe writes a message only for errors, so a missing one reads as empty and matches
      // the empty text in the tables.
      EXPECT_EQ(views[step.name].value("message", ""), step.message);
      EXPECT_EQ(views[step.name]["engineMapped"].get<bool>(), step.engineMapped);
    }
  }
}

TEST(RunnerWindow, RealAppModuleDrawsTheSplashWithTheProductName) {
  if (!haveDisplay()) GTEST_SKIP() << "no X display";
  if (commandOutput({"sh", "-c", "command -v import xdotool"}).empty()) GTEST_SKIP() << "imagemagick/xdotool missing";

  // A user of its own (its own single-instance folder) and a server address nobody answers on.
  const fs::path runtime = fs::path(QUATRIMA_BINARY_DIR) / "tests" / "runner-splash-runtime";
  fs::remove_all(runtime);
  fs::create_directories(runtime);
  // Runtime directories are expected to be open to their owner alone, so the mode is replaced
  // rather than added to.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "QUATRIMA_SERVER_URL", "ws://127.0.0.1:9/ws", TRUE);
  g_autoptr(GError) error = nullptr;
  const char* argv[] = {QUATRIMA_PROGRAM, nullptr};
  // Started directly instead of through runProgram, which returns only after the program has
  // ended; here the window is examined while it runs.
  g_autoptr(GSubprocess) process = g_subprocess_launcher_spawnv(launcher, argv, &error);
  ASSERT_NE(process, nullptr);
  const std::string pid = g_subprocess_get_identifier(process);

  std::string window;
  // Up to 400 tries with 50 ms between them, so at least 20 s before giving up.
  for (int i = 0; i < 400 && window.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With --all a window must match both the process id and the name; otherwise either would do,
    // and a window of another program could be taken.
    window = commandOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name", "^QUATRIMA$"});
  }
  ASSERT_FALSE(window.empty()) << "no visible window titled QUATRIMA";
  const std::string geometry = commandOutput({"xdotool", "getwindowgeometry", "--shell", window});
  // Reads one number from lines such as "X=450": the text after the equals sign is parsed up to
  // the line's end. A missing key gives -1, which no expected value equals.
  auto value = [&](const std::string& key) {
    const auto at = geometry.find(key + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + key.size() + 1));
  };
  // The splash: 380 x 420, centred on the 1280 x 800 screen.
  ASSERT_EQ(value("WIDTH"), 380);
  ASSERT_EQ(value("HEIGHT"), 420);
  const int left = value("X");
  const int top = value("Y");
  // (1280 - 380) / 2 is 450, and the top edge below is (800 - 420) / 2, or 190.
  EXPECT_EQ(left, (1280 - 380) / 2);
  EXPECT_EQ(top, (800 - 420) / 2);

  // Screenshots until the splash has painted (a busy machine paints late), for at most 15 s.
  const fs::path shot = fs::path(QUATRIMA_BINARY_DIR) / "tests" / "quatrima-first-window.png";
  // Stays -1 when no screenshot could be read, so that case cannot pass as a black corner, whose
  // sum is 0.
  int cornerSum = -1;
  int drawnPixels = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (drawnPixels <= 500 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    commandOutput({"import", "-window", "root", shot.string()});
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    if (pixbuf == nullptr) continue;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // The screenshot covers the whole screen, so window coordinates are shifted by the window's
    // corner: (10, 10) is screen pixel (460, 200). Rows are stepped by the stride, since they may
    // be padded.
    auto at = [&](int x, int y) { return pixels + (top + y) * stride + (left + x) * channels; };
    const guchar* corner = at(10, 10);
    cornerSum = corner[0] + corner[1] + corner[2];
    // The splash draws its turning brand ring (its colour moves along a gradient) and the status line.
    drawnPixels = 0;
    for (int y = 0; y < 420; ++y) {
      for (int x = 0; x < 380; ++x) {
        const guchar* p = at(x, y);
        // The three channels sum to at most 765, so this counts pixels whose average is above 80,
        // well clear of the black page. More than 500 of the 159,600 pixels end the loop.
        if (p[0] + p[1] + p[2] > 240) ++drawnPixels;
      }
    }
  }
  // The splash does not close by itself for this test, so the program is ended before the results
  // are judged.
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  EXPECT_EQ(cornerSum, 0) << "the splash page is black";
  EXPECT_GT(drawnPixels, 500) << "nothing is drawn on the splash within 15 s";
}

}  // namespace
