// A column at most `cap` pixels wide, centred in what it is given: a centred widget gets its
// natural width or all there is, whichever is less, and this one's natural width is the cap.
#pragma once

#include <gtkmm/box.h>

#include <algorithm>

namespace quatrima {

class WidthCap : public Gtk::Box {
 public:
  explicit WidthCap(int cap) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), cap_(cap) {
    set_halign(Gtk::ALIGN_CENTER);
    set_hexpand(true);
  }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    natural = std::max(minimum, cap_);
  }

 private:
  int cap_;
};

}  // namespace quatrima
