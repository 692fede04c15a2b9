// The start-up splash: the animated brand mark inside a thin 142 px progress ring on black, with the
// sequence's status line below it, whose changes cross-fade over 200 ms.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <string>

#include "app/components/cross_fade_label.h"
#include "app/components/quatrima_logo.h"
#include "app/screens/shell/views/progress_ring.h"

namespace quatrima {

class StartupSplashView : public Gtk::Box {
 public:
  StartupSplashView();
  void setStatus(const std::string& status);

 private:
  Gtk::Overlay mark_;
  ProgressRing ring_{142, 2, ui::kAccentCyan};
  ui::QuatrimaLogo logo_;
  ui::CrossFadeLabel status_{std::chrono::milliseconds(200)};
};

}  // namespace quatrima
