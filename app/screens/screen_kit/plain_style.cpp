#include "app/screens/screen_kit/plain_style.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "app/components/theme.h"

namespace quatrima {

void applyPlainStyle(Gtk::Widget& widget, const char* css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(ui::scaledStylesheet(css, ui::currentTextScaler()));
  // Screen-wide, so the selectors reach the widget's children too; each selector names its
  // own widget, so styles do not leak to others.
  Gtk::StyleContext::add_provider_for_screen(widget.get_screen(), provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace quatrima
