#include "app/components/glass_card.h"

#include <gtkmm/stylecontext.h>

#include "app/components/theme.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {

GlassCard::GlassCard(Gtk::Widget& child, EdgeInsets padding, double radius)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), padding_(padding), radius_(radius), own_(Gtk::CssProvider::create()) {
  get_style_context()->add_class("q-glass-card");
  // Radius and padding differ per card; this provider is the card's own, above the theme's.
  get_style_context()->add_provider(own_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  pack_start(child, true, true);
  child.show();
  // The look depends on the nearest theme scope, which is known once the card has a parent.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) { restyle(); });
  restyle();
}

double GlassCard::drawnRadius() const { return glassCardRadius(radius_, ElectricTrialTheme::active(*this)); }

void GlassCard::restyle() {
  const std::string css = ".q-glass-card { border-radius: " + cssPixels(drawnRadius()) + "; padding: " +
                          std::to_string(padding_.top) + "px " + std::to_string(padding_.right) + "px " +
                          std::to_string(padding_.bottom) + "px " + std::to_string(padding_.left) + "px; }";
  own_->load_from_data(css);
}

}  // namespace quatrima::ui
