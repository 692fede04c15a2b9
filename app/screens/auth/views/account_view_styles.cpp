/*
 * Adds one stylesheet for the privacy notice and the onboarding dialog to the screen of the widget
 * that asks first.
 */
#include "app/screens/auth/views/account_view_styles.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "app/components/theme.h"

namespace quatrima {

void installAccountViewStyles(Gtk::Widget& widget) {
  // Later calls return here, even for a widget on another screen.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Sizes are written into the CSS as pixels now, so a later change of text scale does not reach
  // these rules. The notice body, for example, gets the scaled value of 14.5.
  const ui::TextScaler& scaler = ui::currentTextScaler();
  const std::string css =
      "#quatrima-privacy-notice { background-color: #000000; }\n"
      ".q-notice-body { color: #B9C6DA; font-size: " + ui::cssPixels(scaler.scale(14.5)) + "; }\n" +
      ".q-notice-heading { color: #FFFFFF; font-weight: 700; }\n" +
      ".q-notice-heading-1 { font-size: " + ui::cssPixels(scaler.scale(22)) + "; }\n" +
      ".q-notice-heading-2 { font-size: " + ui::cssPixels(scaler.scale(17)) + "; }\n" +
      "#quatrima-onboarding .q-onboarding-icon { color: #55E7FF; }\n" +
      "#quatrima-onboarding .q-onboarding-body { color: #9FB0C7; }\n";
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  // Above the theme's stylesheets, which style every label of a themed subtree.
  Gtk::StyleContext::add_provider_for_screen(widget.get_screen(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace quatrima
