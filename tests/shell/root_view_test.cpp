// The root view and the app shell in this process, under the test X server: the window and tray
// controllers answer from a fake native side of the messenger, and the client talks to the fake
// server. Covers what the window shell does with launch links, window events, the window-toggle
// shortcut, the tray's overlay entry and a tray start, and what the shell does when the main
// window's lifecycle changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm.h>

#include "app/components/theme.h"
#include "app/platform/single_instance.h"
#include "app/platform/window_controller.h"
#include "app/screens/shell/app_shell.h"
#include "app/screens/shell/quatrima_desktop_app.h"
#include "app/screens/shell/startup_splash_view.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/quatrima_client.h"
#include "app/shell/music_session.h"
#include "app/shell/window_shell_rules.h"
#include "app/ui_logic/avatar_animation_gate.h"
#include "tests/client/client_fixture.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "tests/support/themed_display.h"
#include "toolkit/channel/binary_messenger.h"
#include "toolkit/channel/method_channel.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;

// The runner's side of the window and tray channels: remembers every call and keeps the
// window's visibility as the calls leave it.
class FakeNativeWindow {
 public:
  // The window handler captures this, so the object has to stay at its address while calls can
  // arrive. Calls on the tray and frame channels are only acknowledged; they leave no trace in the
  // fake's state.
  explicit FakeNativeWindow(qtk::BinaryMessenger& native)
      : window_(native, "window_manager"), tray_(native, "tray_manager"), frame_(native, "quatrima/window") {
    window_.setMethodCallHandler([this](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
      calls.push_back(call.method);
      if (call.method == "show") visible = true;
      if (call.method == "hide") visible = false;
      // The two queries return early because a call is answered once; falling through would send a
      // second, empty success for it.
      if (call.method == "isVisible") return result->success(visible);
      if (call.method == "isMinimized") return result->success(false);
      result->success();
    });
    tray_.setMethodCallHandler([](const qtk::MethodCall&, std::unique_ptr<qtk::MethodResult> result) { result->success(); });
    frame_.setMethodCallHandler([](const qtk::MethodCall&, std::unique_ptr<qtk::MethodResult> result) { result->success(); });
  }

  // Events travel the other way, from the native side to the app, over the same channel whose
  // calls the handler above answers.
  void windowEvent(const std::string& name) { window_.invokeMethod("onEvent", qtk::EncodableMap{{"eventName", name}}); }
  void trayClick(const std::string& key) { tray_.invokeMethod("onTrayMenuItemClick", qtk::EncodableMap{{"key", key}}); }
  int count(const std::string& method) const { return static_cast<int>(std::count(calls.begin(), calls.end(), method)); }

  std::vector<std::string> calls;
  // Follows the show and hide calls, but tests also set it directly to give the app a window in a
  // known state.
  bool visible = true;

 private:
  qtk::MethodChannel window_;
  qtk::MethodChannel tray_;
  qtk::MethodChannel frame_;
};

class RootViewTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any fixture object exists, which is why the result is
  // kept in a static member.
  static void SetUpTestSuite() { display = test::themedDisplayReady(); }

  void SetUp() override {
    // A skip here leaves out the test body, but TearDown() still runs, with app still empty.
    if (!display) GTEST_SKIP() << "no X display";
    // The welcome handler and the server address have to be in place before start() builds the
    // app, and with it the client that connects.
    server.onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame()); });
    ::setenv("QUATRIMA_SERVER_URL", server.url().c_str(), 1);
    // Both gates are shared by the whole process. Without a reset, a test that ends with the
    // window hidden would leave the next one with animation and music rendering off.
    ui::AvatarAnimationGate::paused().setValue(false);
    MusicRenderingGate::windowVisible().setValue(true);
  }

  void TearDown() override {
    // The app goes first, while the messenger and the server it talks to still exist. The pumping
    // then gives work already queued on the loop a chance to run.
    app.reset();
    pumpFor(50ms);
    ::unsetenv("QUATRIMA_SERVER_URL");
    ui::AvatarAnimationGate::paused().setValue(false);
    MusicRenderingGate::windowVisible().setValue(true);
  }

  // The app and its window controller both get the app side of the same messenger pair, so the
  // calls of either end up at the one fake window. The pumping lets the start's first asynchronous
  // steps run before the test looks at anything.
  void start(DesktopAppLaunch launch, std::unique_ptr<platform::SingleInstanceServer> singleInstance = nullptr) {
    app = std::make_unique<QuatrimaDesktopApp>(std::move(launch), pair.appSide(),
                                               std::make_shared<platform::WindowController>(pair.appSide()),
                                               std::move(singleInstance));
    pumpFor(50ms);
  }

  std::optional<std::string> pendingInvite() { return app->client().state().pendingInviteRoomId(); }

  static bool display;
  test::FakeServer server;
  qtk::MessengerPair pair;
  // Takes the other end of pair, so it has to be declared after it. Members are destroyed in
  // reverse order, which puts app before the fake, the messenger and the server.
  FakeNativeWindow native{pair.nativeSide()};
  std::unique_ptr<QuatrimaDesktopApp> app;
};
bool RootViewTest::display = false;

TEST_F(RootViewTest, LaunchLinksAtStartAndFromASecondStartBecomeTheClientsInvitation) {
  // The claim is tied to this temporary folder, so the second start below finds the first one by
  // using the same path.
  test::TempFolder folder("quatrima-instance");
  platform::SingleInstanceClaim claim = platform::claimSingleInstance(folder.path());
  ASSERT_EQ(claim.outcome, platform::SingleInstanceClaim::Outcome::Holder);
  start({true, {"--startup-tray", "\"quatrima://join/abc1234\""}}, std::move(claim.server));
  EXPECT_EQ(pendingInvite(), "ABC1234");

  // A later start hands its link over: the running client takes it in.
  ASSERT_TRUE(platform::handOverToRunningInstance(folder.path(),
                                                  platform::encodeHandOver(true, {"quatrima://join/XYZ9876"})));
  // An invitation is already pending from the first link, so the wait is for the exact new id;
  // that shows the second link replaced the first.
  ASSERT_TRUE(pumpUntil([&] { return pendingInvite() == "XYZ9876"; }, nullptr, 5s)) << "the handed-over invitation";
}

// The layers no start shows (the ringing call's panel, a profile link's card) are built only when
// first needed, so the first frame does not pay for them.
TEST_F(RootViewTest, AStartBuildsNoCallPanelOrProfileCardUntilOneIsNeeded) {
  start({false, {}});
  std::vector<std::string> names;
  // The lambda calls itself through the std::function, so it captures that variable by reference.
  // It collects the names depth first, a parent before its children.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    names.push_back(widget.get_name());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) walk(*child);
    }
  };
  walk(*app);
  // Finding the shell's own name shows that the walk really went down into the tree. Without it,
  // the two absences below would also hold for a walk that stopped at the top.
  EXPECT_NE(std::find(names.begin(), names.end(), "quatrima-shell"), names.end());
  for (const char* deferred : {"quatrima-call-panel", "profile-link-panel"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), deferred), names.end()) << deferred;
  }
}

TEST_F(RootViewTest, ATrayStartPausesAvatarAnimationAndMusicRenderingUntilShown) {
  start({true, {"--startup-tray"}});
  EXPECT_TRUE(ui::AvatarAnimationGate::paused().value());
  EXPECT_FALSE(MusicRenderingGate::windowVisible().value());

  // Set by hand so that the toggle finds a hidden window, whatever calls the start itself made.
  native.visible = false;
  native.trayClick("toggle-window");
  // The gates are read without further pumping once the fake has seen the show call, so opening
  // them must not lag behind it.
  ASSERT_TRUE(pumpUntil([&] { return native.visible; }, nullptr, 5s)) << "the window shown from the tray";
  EXPECT_FALSE(ui::AvatarAnimationGate::paused().value());
  EXPECT_TRUE(MusicRenderingGate::windowVisible().value());
}

// The events run in sequence against one window. "restore" is the one row that expects no release,
// and "close" stands last because it hides the window.
TEST_F(RootViewTest, HidingAndEveryChangeOfTheWindowsSizeStateReleaseRemoteInput) {
  start({true, {}});
  int releases = 0;
  // Declared after the counter it writes to by reference, so it is destroyed before that counter.
  qtk::Subscription releasing =
      app->client().remoteInputReleaseRequests().listen([&](const std::monostate&) { ++releases; });
  const struct {
    const char* event;
    int releases;
  } cases[] = {{"minimize", 1}, {"restore", 0}, {"maximize", 1}, {"unmaximize", 1},
               {"enter-full-screen", 1}, {"leave-full-screen", 1}, {"close", 1}};
  for (const auto& c : cases) {
    // Each event is judged by the difference it makes. The pumping after it lets a late or doubled
    // release count against the event that caused it, so a 1 means exactly one.
    const int before = releases;
    native.windowEvent(c.event);
    pumpFor(100ms);
    EXPECT_EQ(releases - before, c.releases) << c.event;
  }
  // The close hid the window.
  EXPECT_FALSE(native.visible);
  EXPECT_TRUE(ui::AvatarAnimationGate::paused().value());
}

TEST_F(RootViewTest, TheWindowToggleShortcutHidesAndShowsTheWindow) {
  start({true, {}});
  native.visible = true;
  // The test adds to the request stream itself, so no key press is involved. Both requests are
  // identical; the direction comes from the window's visibility at that moment.
  app->client().desktopTools().windowToggleRequests().add({});
  ASSERT_TRUE(pumpUntil([&] { return !native.visible; }, nullptr, 5s)) << "the toggle hiding the shown window";
  app->client().desktopTools().windowToggleRequests().add({});
  ASSERT_TRUE(pumpUntil([&] { return native.visible; }, nullptr, 5s)) << "the toggle showing the hidden window";
}

TEST_F(RootViewTest, TheTraysOverlayEntrySaysTheOverlayIsNotAvailable) {
  start({true, {}});
  native.trayClick("overlay");
  // Compared with the window shell's own text constant, so the wording can change without touching
  // this test. The overlay itself must stay switched off.
  ASSERT_TRUE(pumpUntil([&] { return app->client().state().status() == window_shell_text::kOverlayUnavailable; },
                        nullptr, 5s))
      << "the status line after the tray's overlay entry";
  EXPECT_FALSE(app->client().state().overlayEnabled());
}

// The shell in a real window: its lifecycle follows the window, and a signed-in client with
// push notifications tells the server whether the app is in the foreground.
class ShellLifecycleTest : public ClientTest {
 protected:
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(startSignedIn({{"pushNotifications", true}}));
  }
  // Destroys the window, and the shell inside it, before the base fixture's client goes, because
  // the shell uses that client without keeping it alive.
  void TearDown() override {
    window.reset();
    pumpFor(50ms);
  }

  // Rebuilt from every "pushForeground" frame the server holds so far, so back() is the state
  // reported last.
  std::vector<bool> foregroundFrames() {
    std::vector<bool> values;
    for (const auto& frame : server->framesOfType("pushForeground")) values.push_back(frame["foreground"].get<bool>());
    return values;
  }

  std::unique_ptr<Gtk::Window> window;
};

TEST_F(ShellLifecycleTest, HidingTheWindowTakesTheAppOutOfTheForegroundAndFocusBringsItBack) {
  // The shell shares the fixture's client without owning it.
  std::shared_ptr<QuatrimaClient> shared(client.get(), [](QuatrimaClient*) {});
  window = std::make_unique<Gtk::Window>();
  window->set_default_size(900, 600);
  // Managed by its container: the window deletes the shell when it is destroyed itself.
  auto* shell = Gtk::make_managed<AppShell>(shared, false, AppShellCallbacks{});
  window->add(*shell);
  window->show_all();
  window->present();
  pumpFor(300ms);

  // Keeps an earlier false from satisfying the wait: with one frame so far, a second has to arrive
  // and be false. The size check also guards back() against an empty list.
  const size_t before = foregroundFrames().size();
  window->hide();
  ASSERT_TRUE(pumpUntil([&] { return foregroundFrames().size() > before && !foregroundFrames().back(); }))
      << "\"pushForeground\" false after the window was hidden";
  window->show_all();
  window->present();
  // The app is expected back in the foreground with the focus, not merely with a visible window,
  // so the focus is asked for explicitly and waited for before the frames are checked.
  gdk_window_focus(window->get_window()->gobj(), GDK_CURRENT_TIME);
  ASSERT_TRUE(pumpUntil([&] { return window->is_active(); }, 5s)) << "the window taking the focus";
  // The last value was false after the hiding, so a true here can only come from a frame sent
  // since then.
  ASSERT_TRUE(pumpUntil([&] { return foregroundFrames().back(); })) << "\"pushForeground\" true once focused again";
}

// The ring is found by type and size, drawn alone into an image and judged pixel by pixel, so the
// mark and the rest of the splash cannot disturb the counts.
TEST(SplashRing, TheSplashDrawsAThin142PixelRingAroundTheMark) {
  if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
  Gtk::OffscreenWindow window;
  StartupSplashView splash;
  window.add(splash);
  window.set_default_size(380, 420);
  window.show_all();
  pumpFor(200ms);
  // Draw only the ring's square and look for accent-coloured pixels on its circle, none inside.
  Gtk::Widget* ring = nullptr;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
    // Allocated sizes are known only after the window has been shown and laid out, hence the
    // pumping before the search. If several widgets matched, the last one visited would be taken.
    if (widget.get_allocated_width() == 142 && widget.get_allocated_height() == 142 &&
        dynamic_cast<Gtk::DrawingArea*>(&widget) != nullptr) {
      ring = &widget;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) find(*child);
    }
  };
  find(splash);
  ASSERT_NE(ring, nullptr) << "a 142 px ring in the splash";
  // A new image surface starts fully transparent, so pixels the ring does not draw fail the alpha
  // test below.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 142, 142);
  auto cr = Cairo::Context::create(surface);
  // Draws the widget with its top left corner at the context's origin, wherever it sits in the
  // window, so image coordinates are the ring's own.
  gtk_widget_draw(ring->gobj(), cr->cobj());
  // Cairo may hold back drawing; the flush completes it before the bytes are read directly.
  surface->flush();
  int onCircle = 0;
  int inside = 0;
  const unsigned char* data = surface->get_data();
  for (int y = 0; y < 142; ++y) {
    for (int x = 0; x < 142; ++x) {
      // Rows are stepped by the stride, since Cairo may pad them. ARGB32 pixels are stored in
      // native byte order, so the order noted here is that of a little-endian machine.
      const unsigned char* pixel = data + y * surface->get_stride() + x * 4;  // B, G, R, A
      // The colour values are premultiplied by alpha, so a faint antialiased pixel stays below the
      // blue limit and is counted on neither side.
      const bool cyan = pixel[3] > 128 && pixel[0] > 200 && pixel[1] > 180 && pixel[2] < 140;
      if (!cyan) continue;
      // Measured from the pixel's middle to the square's centre at (71, 71). Pixel (141, 70) gives
      // about 70.5 and lies on the circle; pixel (100, 70) gives about 29.5 and counts as inside.
      const double distance = std::hypot(x + 0.5 - 71, y + 0.5 - 71);
      if (distance > 67 && distance <= 71) {
        ++onCircle;
      } else {
        ++inside;
      }
    }
  }
  // A lower limit rather than an exact number, because antialiasing affects how many pixels pass
  // the colour test.
  EXPECT_GT(onCircle, 20) << "the arc on the ring's edge";
  EXPECT_EQ(inside, 0) << "a thin ring: nothing drawn away from its edge";
}

}  // namespace
}  // namespace quatrima
