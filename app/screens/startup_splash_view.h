// The start-up splash: the product name on black with the sequence's status line below it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <string>

#include "app/screens/brand_view.h"

namespace quatrima {

class StartupSplashView : public Gtk::Box {
 public:
  StartupSplashView();
  void setStatus(const std::string& status);

 private:
  BrandView brand_;
  Gtk::Spinner spinner_;
  Gtk::Label status_;
};

}  // namespace quatrima
