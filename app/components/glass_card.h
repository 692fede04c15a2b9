// The framed card every screen builds on: a 1 px border, curved corners, a soft drop shadow
// and inner padding. Opaque black under the electric theme, translucent dark blue otherwise.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>

namespace quatrima::ui {

struct EdgeInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  static EdgeInsets all(int value) { return {value, value, value, value}; }
};

class GlassCard : public Gtk::Box {
 public:
  // `child` is managed by the card. Callers pass radius 20, 22, 28 or 30; the electric look
  // clamps it to 12..20.
  GlassCard(Gtk::Widget& child, EdgeInsets padding, double radius);

  // The corner radius drawn now (depends on the theme above the card).
  double drawnRadius() const;

 private:
  void restyle();

  EdgeInsets padding_;
  double radius_;
  Glib::RefPtr<Gtk::CssProvider> own_;
};

}  // namespace quatrima::ui
