/*
 * Builds the confirmation card inside an overlay and turns its two buttons into the answer of a
 * future. The builder lambda receives the dialog's route, lays out icon, texts and buttons, and
 * returns the card; a later click pops the route with the chosen bool.
 */
#include "app/screens/settings/views/last_seen_question.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include "app/components/glass_card.h"
#include "app/components/quatrima_dialog.h"
#include "app/screens/settings/views/settings_widgets.h"

namespace quatrima::settings {

qtk::Future<std::optional<bool>> askTurnOffLastSeen(Gtk::Overlay& host) {
  // The card uses the q-settings classes, so the stylesheet is requested here too and the question
  // does not depend on a settings view having been built before.
  installSettingsStyles();
  return ui::showQuatrimaDialog<bool>(host, [](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
    column->set_name("quatrima-last-seen-question");
    column->set_size_request(420, -1);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("alarm-symbolic", Gtk::ICON_SIZE_DIALOG);
    icon->get_style_context()->add_class("q-settings-amber");
    column->pack_start(*icon, false, false);
    column->pack_start(*makeLabel("Son çevrimiçi bilgisini kapat", {"q-settings-title"}), false, false);
    column->pack_start(*makeLabel("Son çevrimiçi bilginizi kapattığınızda kimse sizin son çevrimiçi zamanınızı "
                                  "göremez; ancak siz de diğer kullanıcıların son çevrimiçi bilgisini göremezsiniz."
                                  "\n\nKapatmak istiyor musunuz?",
                                  {}, true),
                       false, false);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* no = Gtk::make_managed<Gtk::Button>("Vazgeç");
    auto* yes = Gtk::make_managed<Gtk::Button>("Kapat");
    // Each handler holds its own shared pointer to the route, because clicks arrive after the
    // builder has returned.
    no->signal_clicked().connect([route] { route->pop(false); });
    yes->signal_clicked().connect([route] { route->pop(true); });
    // pack_end fills from the far edge inwards, so "Kapat" takes the edge and "Vazgeç" sits before
    // it.
    buttons->pack_end(*yes, false, false);
    buttons->pack_end(*no, false, false);
    column->pack_start(*buttons, false, false);
    return Gtk::make_managed<ui::GlassCard>(*column, ui::EdgeInsets::all(22), 22);
  });
}

}  // namespace quatrima::settings
