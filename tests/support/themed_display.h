// GTK up with the app's theme on the default screen, once per test program, for the tests that
// show real widgets; false when there is no X display to show them on.
#pragma once

#include <gtkmm/main.h>

#include "app/components/theme.h"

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

}  // namespace quatrima::test
