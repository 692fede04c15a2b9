// Styles one widget (and what its selectors reach below it) with a few lines of GTK CSS.
#pragma once

#include <gtkmm/widget.h>

namespace quatrima {

void applyPlainStyle(Gtk::Widget& widget, const char* css);

}  // namespace quatrima
