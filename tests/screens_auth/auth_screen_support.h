// What the sign-in screen's tests share: a client connected to the fake server but signed out,
// the sign-in screen shown alone in a window, and small ways to find and drive its widgets.
#pragma once

#include <gtkmm.h>

#include <string>

#include "app/screens/auth/auth_screen.h"
#include "app/screens/auth/views/auth_view.h"
#include "app/screens/auth/views/auth_view_styles.h"
#include "tests/support/screen_fixture.h"

namespace quatrima::test {

class SignedOutScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    if (!themedDisplayReady()) GTEST_SKIP() << "no X display";
    welcomeWith();
    startClient();
    connectAndWelcome();
  }

  static void pumpFor(std::chrono::milliseconds realTime) { test::pumpFor(realTime); }

  AuthView& showAuth(int width = 1280, int height = 820) {
    return authViewOf(showScreen(makeAuthScreen, width, height));
  }

  // The first widget of type W under `root` with the given name (buttons and labels of dialogs).
  template <class W>
  static W* named(Gtk::Widget& root, const std::string& name) {
    if (root.get_name() == name) {
      if (auto* widget = dynamic_cast<W*>(&root)) return widget;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (W* found = named<W>(*child, name)) return found;
      }
    }
    return nullptr;
  }

  // Sends one frame from the server and waits until the client's state shows `arrived`.
  void serverSends(const nlohmann::json& frame, const std::function<bool()>& arrived, const char* what) {
    server->latest().send(frame);
    ASSERT_TRUE(pumpUntil(arrived)) << "waited for " << what;
    pumpFor(std::chrono::milliseconds(20));
  }

  bool waitForFrame(const char* type, std::size_t count = 1) {
    return pumpUntil([this, type, count] { return server->countOfType(type) >= count; });
  }

  // The markup of the status line shows red and extra bold.
  static bool drawnAsError(Gtk::Label& status) {
    return status.get_label().find(kAuthErrorColor) != Glib::ustring::npos &&
           status.get_label().find("weight=\"800\"") != Glib::ustring::npos;
  }
};

}  // namespace quatrima::test
