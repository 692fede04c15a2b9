// Styles one widget (and what its selectors reach below it) with a few lines of GTK CSS; text
// sizes are written "@fs(N)" so they scale like the theme's.
#pragma once

#include <gtkmm/widget.h>

namespace quatrima {

void applyPlainStyle(Gtk::Widget& widget, const char* css);

}  // namespace quatrima
