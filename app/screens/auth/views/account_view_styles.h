// The looks of the account pages beyond the theme: the privacy page's black background and its
// notice text, the onboarding dialog's icon and body colours. Sizes go through the app's text
// scaler; installed once per process on the widget's screen.
#pragma once

#include <gtkmm/widget.h>

namespace quatrima {

void installAccountViewStyles(Gtk::Widget& widget);

}  // namespace quatrima
