// The first thing the app module draws: the product name on the app's dark background.
#pragma once

#include <gtkmm/drawingarea.h>

namespace quatrima {

class BrandView : public Gtk::DrawingArea {
 public:
  BrandView();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace quatrima
