// The hot-key plugin on the test X server: a key registered over the channel "hot_keys" is
// reported once per press, typed by the XTEST extension from another X connection, whatever
// window has the keyboard; a key another program holds is refused.
// GoogleTest before the X11 headers, whose macros ("None", "Bool") clash with its names.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugins/hot_keys/hot_keys_plugin.h"
#include "tests/support/loop_pump.h"
#include "toolkit/channel/binary_messenger.h"
#include "toolkit/channel/method_channel.h"
#include "toolkit/channel/platform_exception.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class HotKeysPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr) != FALSE; }

  void SetUp() override {
    if (!display_ || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "no X display";
    typist_ = XOpenDisplay(nullptr);
    ASSERT_NE(typist_, nullptr);
    qtk::PluginRegistrar registrar("hot_keys", pair_.nativeSide(), nullptr);
    HotKeysPluginRegisterWithRegistrar(registrar);
    app_.setMethodCallHandler([this](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
      result->success();
      if (call.method == "onKeyDown") pressed_.push_back(*call.argumentAs<std::string>("identifier"));
    });
  }
  void TearDown() override {
    for (const std::string& identifier : registered_) call("unregister", {{"identifier", identifier}});
    if (typist_ != nullptr) XCloseDisplay(typist_);
  }

  // The plugin's answer: empty on success, else the error code.
  std::string call(const std::string& method, qtk::EncodableMap arguments) {
    auto answer = app_.invoke(method, std::move(arguments));
    EXPECT_TRUE(test::pumpUntil([&] { return answer.isReady(); }, nullptr, 5s)) << "no answer to " << method;
    if (!answer.hasError()) return "";
    try {
      std::rethrow_exception(answer.error());
    } catch (const qtk::PlatformException& error) {
      return error.code;
    }
  }
  std::string registerKey(const std::string& identifier, const std::string& key, qtk::EncodableList modifiers = {}) {
    const std::string error =
        call("register", {{"identifier", identifier}, {"key", key}, {"modifiers", std::move(modifiers)}});
    if (error.empty()) registered_.push_back(identifier);
    return error;
  }

  // Presses the keys in order and releases them in reverse after `hold` (held long enough,
  // the X server repeats the last key).
  void type(const std::vector<KeySym>& keys, std::chrono::milliseconds hold = 0ms) {
    for (KeySym key : keys) XTestFakeKeyEvent(typist_, XKeysymToKeycode(typist_, key), True, CurrentTime);
    XFlush(typist_);
    if (hold > 0ms) test::pumpFor(hold);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
      XTestFakeKeyEvent(typist_, XKeysymToKeycode(typist_, *key), False, CurrentTime);
    }
    XFlush(typist_);
    test::pumpFor(300ms);
  }

  static bool display_;
  Display* typist_ = nullptr;
  qtk::MessengerPair pair_;
  qtk::MethodChannel app_{pair_.appSide(), kHotKeysChannelName};
  std::vector<std::string> pressed_;
  std::vector<std::string> registered_;
};
bool HotKeysPluginTest::display_ = false;

TEST_F(HotKeysPluginTest, ARegisteredKeyIsReportedOncePerPressUntilItIsLetGo) {
  ASSERT_EQ(registerKey("quatrima-linux-F9", "F9"), "");
  ASSERT_EQ(registerKey("quatrima-linux-CTRL+ALT+ESC", "Escape", {"CTRL", "ALT"}), "");
  type({XK_F9});
  type({XK_Control_L, XK_Alt_L, XK_Escape});
  type({XK_Escape});
  EXPECT_EQ(pressed_, (std::vector<std::string>{"quatrima-linux-F9", "quatrima-linux-CTRL+ALT+ESC"}))
      << "Escape without its modifiers is no hot key";

  pressed_.clear();
  XKeyboardState keyboard;
  XGetKeyboardControl(typist_, &keyboard);
  ASSERT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOn) << "the test X server repeats held keys";
  type({XK_F9}, 1500ms);
  EXPECT_EQ(pressed_, (std::vector<std::string>{"quatrima-linux-F9"})) << "a held key's repeats are no presses";

  pressed_.clear();
  ASSERT_EQ(call("unregister", {{"identifier", "quatrima-linux-F9"}}), "");
  type({XK_F9});
  EXPECT_TRUE(pressed_.empty()) << "a key let go is not reported";
}

TEST_F(HotKeysPluginTest, KeysThatCannotBeHeldAreRefused) {
  // Another program holds F8 first.
  XGrabKey(typist_, XKeysymToKeycode(typist_, XK_F8), 0, DefaultRootWindow(typist_), True, GrabModeAsync, GrabModeAsync);
  XSync(typist_, False);
  EXPECT_EQ(registerKey("quatrima-linux-F8", "F8"), "refused");
  EXPECT_EQ(registerKey("quatrima-linux-NOKEY", "NoSuchKey"), "refused");
  EXPECT_EQ(registerKey("quatrima-linux-HYPER+A", "a", {"HYPER"}), "bad_args");
  ASSERT_EQ(registerKey("quatrima-linux-WIN+A", "a", {"LOGO"}), "");
  EXPECT_EQ(registerKey("quatrima-linux-SUPER+A", "a", {"LOGO"}), "refused") << "one grab, one identifier";
}

}  // namespace
}  // namespace quatrima
