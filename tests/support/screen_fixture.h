// A screen test in a few lines: a client signed in against the fake server (`ClientTest`), GTK
// with the app's theme in a window at the origin of the test X server, the context a screen's
// factory takes, and screenshots under the build folder's test-artifacts/. Its test executable
// is declared with `quatrima_screen_test`, which takes the screen lock.
#pragma once

#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "app/components/theme.h"
#include "app/screens/screen_kit/routed_screen.h"
#include "app/services/update/app_update_service.h"
#include "app/shell/update_flows.h"
#include "tests/client/client_fixture.h"
#include "tests/support/themed_display.h"

namespace quatrima::test {

class ScreenTest : public ClientTest {
 protected:
  static void SetUpTestSuite() { display_ = themedDisplayReady(); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(signIn());
  }

  // How the client is signed in before a screen is built: against the fake server here; the
  // development server's fixture (dev_server_screen_fixture.h) signs in for real.
  virtual bool signIn() { return startSignedIn(); }

  void TearDown() override {
    screen.reset();
    window.reset();
  }

  // Builds a screen with `make` and shows it alone in a themed window of the given size.
  RoutedScreen& showScreen(const ScreenFactory& make, int width = 1280, int height = 820) {
    // The screen owns its widget: it leaves the old window before the window goes.
    screen.reset();
    window = std::make_unique<Gtk::Window>();
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->resize(width, height);
    window->move(0, 0);
    screen = make(ScreenContext{*client, pendingLink, requiredUpdate});
    window->add(screen->widget());
    window->show_all();
    pumpFor(std::chrono::milliseconds(100));
    return *screen;
  }

  std::filesystem::path screenshot(const std::string& name) { return saveScreenshot(*window, name); }

  qtk::ValueNotifier<std::string> pendingLink;
  RequiredUpdateFlow requiredUpdate{
      std::make_shared<update::RequiredUpdateSearch>(std::make_shared<update::AppUpdateService>()),
      [](const update::AppUpdateInfo&) { return qtk::Future<void>::ready(); }};
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<RoutedScreen> screen;

 private:
  static inline bool display_ = false;
};

}  // namespace quatrima::test
