/*
 * Builds a column in which the brand area takes all spare height, leaving a spinner and a
 * replaceable status line at the bottom.
 */
#include "app/screens/startup_splash_view.h"

#include "app/screens/plain_style.h"

namespace quatrima {

StartupSplashView::StartupSplashView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12) {
  // The CSS selectors below match this widget name, so the two must change together.
  set_name("quatrima-splash");
  applyPlainStyle(*this, "#quatrima-splash { background-color: #000000; }"
                         "#quatrima-splash label { color: #b8c2d9; font-weight: 600; font-size: 11pt; }");
  brand_.setBackground(0, 0, 0);
  brand_.set_size_request(-1, 200);
  pack_start(brand_, true, true);
  spinner_.set_size_request(32, 32);
  spinner_.start();
  pack_start(spinner_, false, false);
  status_.set_margin_bottom(48);
  pack_start(status_, false, false);
  show_all_children();
}

void StartupSplashView::setStatus(const std::string& status) { status_.set_text(status); }

}  // namespace quatrima
