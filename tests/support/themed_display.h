// For the tests that show real widgets: GTK up with the app's theme on the default screen, once
// per test program, and screenshots of what a window shows.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/components/theme.h"
#include "tests/support/loop_pump.h"
#include "tests/test_watchdog.h"

namespace quatrima::test {

inline bool themedDisplayReady() {
  static const bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();  // gtkmm's wrappers; GTK itself is up already
    ui::installQuatrimaTheme(Gdk::Screen::get_default());
    return true;
  }();
  return ready;
}

// The screen's pixels where `window` shows (placed at the origin), saved as
// test-artifacts/<name>.png under the build folder once `settle` has passed for drawing.
// ImageMagick reads what the X server shows; reading the window through GDK can catch regions
// that animations have just invalidated.
inline std::filesystem::path saveScreenshot(Gtk::Window& window, const std::string& name,
                                            std::chrono::milliseconds settle = std::chrono::milliseconds(150)) {
  const std::filesystem::path folder = std::filesystem::path(QUATRIMA_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  window.queue_draw();
  pumpFor(settle);
  gdk_display_sync(gdk_display_get_default());
  const std::string geometry =
      std::to_string(window.get_allocated_width()) + "x" + std::to_string(window.get_allocated_height()) + "+0+0";
  // A capture stuck on a busy X server must fail this test, not hang it.
  const char* argv[] = {"timeout", "-k", "5", "60", "import", "-window", "root", "-crop", geometry.c_str(),
                        file.c_str(), nullptr};
  WaitingFor note("ImageMagick import of " + name);
  gint status = -1;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                    &status, nullptr) ||
      status != 0) {
    ADD_FAILURE() << "import (ImageMagick) could not take " << file;
  }
  return file;
}

}  // namespace quatrima::test
