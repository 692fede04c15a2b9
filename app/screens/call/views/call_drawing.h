// What the call screen's widgets share: the stylesheet of its round and square buttons (given
// to each button above the theme's priority, whose button corners would win otherwise) and the
// rounded box its pictures and main area are drawn in.
#pragma once

#include <cairomm/context.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

namespace quatrima {

// Puts the call buttons' stylesheet on `widget` (a button or the glyph inside one).
void useCallButtonStyle(Gtk::Widget& widget);

// A path of a box with corners of radius `r` (at most half the shorter side).
void callRoundedBox(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);

}  // namespace quatrima
