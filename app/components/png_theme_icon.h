// An icon of the icon theme drawn from the theme's PNG forms at any size. GTK takes the theme's
// SVG for every size without a PNG folder of its own (Adwaita has 16, 24, 32, 48, 64 and 96),
// and the first SVG drawn loads librsvg and libxml2, about 7 MB resident, into the process: on
// the sign-in screen only the 17 px tab icons asked for it. The PNG of the nearest size is
// scaled to the size and recoloured from the image's style as GTK recolours its own symbolic
// icons, again whenever that style changes (state, selection, theme). An icon with no PNG form
// is left to GTK.
#pragma once

#include <gtkmm/image.h>

namespace quatrima::ui {

void showPngThemeIcon(Gtk::Image& image, const Glib::ustring& name, int pixels);

}  // namespace quatrima::ui
