// The first thing the app module draws: the product name on the app's dark background.
#pragma once

#include <gtkmm/drawingarea.h>

namespace quatrima {

class BrandView : public Gtk::DrawingArea {
 public:
  BrandView();
  // The colour behind the name; the app's background unless set.
  void setBackground(double red, double green, double blue);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double background_[3] = {0x07 / 255.0, 0x09 / 255.0, 0x13 / 255.0};
};

}  // namespace quatrima
