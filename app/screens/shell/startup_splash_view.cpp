/*
 * Draws the start-up splash: an animated logo inside a ring, with a status line below that
 * `setStatus` replaces.
 */
#include "app/screens/shell/startup_splash_view.h"

#include "app/screens/screen_kit/plain_style.h"
#include "app/services/client/core/client_platform.h"

namespace quatrima {

namespace {
ui::LogoOptions splashLogo() {
  ui::LogoOptions options;
  options.markOnly = true;
  options.animated = true;
  options.splash = true;
  return options;
}
}  // namespace

StartupSplashView::StartupSplashView()
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), logo_(splashLogo(), bundledAssetPath("")) {
  set_name("quatrima-splash");
  applyPlainStyle(*this, "#quatrima-splash { background-color: #000000; }"
                         "#quatrima-splash label { color: #b8c2d9; font-weight: 600; font-size: @fs(12); }");
  // The ring around the mark, the logo centred inside it.
  mark_.add(ring_);
  // The request is the logo's own circle size, with any fraction dropped by the cast.
  logo_.set_size_request(static_cast<int>(logo_.circleSize()), static_cast<int>(logo_.circleSize()));
  logo_.set_halign(Gtk::ALIGN_CENTER);
  logo_.set_valign(Gtk::ALIGN_CENTER);
  // An overlay takes its size from its main child, here the ring, so the logo does not widen it.
  mark_.add_overlay(logo_);
  mark_.set_halign(Gtk::ALIGN_CENTER);
  // The mark sits at the lower end of the space it expands into, right above the status line.
  mark_.set_valign(Gtk::ALIGN_END);
  pack_start(mark_, true, true);
  status_.set_margin_bottom(48);
  pack_start(status_, false, false);
  show_all_children();
}

void StartupSplashView::setStatus(const std::string& status) { status_.setText(status); }

}  // namespace quatrima
