/*
 * Paints a translucent barrier over the area it is given and centres a card with a reconnect
 * button on it. A click only calls the supplied callback. The owner reports the progress of an
 * attempt through setReconnecting(), which switches label, icon, spinner and sensitivity together.
 */
#include "app/components/connection_lost_overlay.h"

#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include "app/components/theme.h"

namespace quatrima::ui {
namespace {

// An alpha of 0xAA is 170 of 255, so about a third of the app underneath still shows through.
constexpr Argb kBarrier = 0xAA070913;

}  // namespace

ConnectionLostOverlay::ConnectionLostOverlay(std::function<void()> onReconnect) : onReconnect_(std::move(onReconnect)) {
  // Without a visible window of its own the event box draws on its parent's surface, which lets
  // the barrier blend with what is already there.
  set_visible_window(false);
  set_app_paintable(true);
  // Clicks on the barrier stop here: nothing under it reacts, nothing closes it.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  // Returning true ends the handling of the press, so it does not travel on to parent widgets.
  signal_button_press_event().connect([](GdkEventButton*) { return true; });

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The scroller takes the card's full natural height while there is room; in a shorter window the
  // card scrolls vertically, so the button stays reachable.
  scroller->set_propagate_natural_height(true);
  scroller->set_valign(Gtk::ALIGN_CENTER);
  scroller->set_halign(Gtk::ALIGN_CENTER);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->get_style_context()->add_class("q-dialog-card");
  card->set_margin_start(16);
  card->set_margin_end(16);
  card->set_margin_top(16);
  card->set_margin_bottom(16);
  card->set_size_request(340, -1);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("network-wireless-offline-symbolic", Gtk::ICON_SIZE_DIALOG);
  icon->set_pixel_size(38);
  icon->get_style_context()->add_class("q-connection-lost-icon");
  auto* title = Gtk::make_managed<Gtk::Label>("Bağlantı yok");
  title->get_style_context()->add_class("q-connection-lost-title");
  auto* text = Gtk::make_managed<Gtk::Label>(
      "Sunucuyla bağlantı kesildi. Arka planda otomatik olarak yeniden bağlanmayı deniyoruz.");
  text->get_style_context()->add_class("q-connection-lost-text");
  text->set_line_wrap(true);
  text->set_max_width_chars(36);
  text->set_justify(Gtk::JUSTIFY_CENTER);

  refreshIcon_.set_from_icon_name("view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
  spinner_.set_size_request(18, 18);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->pack_start(refreshIcon_, false, false);
  row->pack_start(spinner_, false, false);
  row->pack_start(buttonLabel_, false, false);
  button_.add(*row);
  button_.get_style_context()->add_class("q-filled");
  button_.set_halign(Gtk::ALIGN_CENTER);
  button_.signal_clicked().connect([this] {
    // An empty callback is allowed and makes the click do nothing.
    if (onReconnect_) onReconnect_();
  });

  card->pack_start(*icon, false, false);
  card->pack_start(*title, false, false);
  card->pack_start(*text, false, false);
  card->pack_start(button_, false, false);
  scroller->add(*card);
  add(*scroller);
  // This must run before the two no-show-all flags are set, so that it reaches the whole tree
  // once. After that, a show_all() from the window leaves the icon and spinner as
  // setReconnecting() put them.
  show_all();
  // Which of the two shows is the state's business, not show_all()'s.
  spinner_.set_no_show_all(true);
  refreshIcon_.set_no_show_all(true);
  // Hides the spinner that show_all() has just revealed and gives the button its first label.
  setReconnecting(false);
}

void ConnectionLostOverlay::setReconnecting(bool reconnecting) {
  buttonLabel_.set_text(reconnecting ? "Bağlanılıyor…" : "Yeniden bağlan");
  // A disabled button emits no clicks, so the user cannot start a second attempt while one is
  // reported as running.
  button_.set_sensitive(!reconnecting);
  refreshIcon_.set_visible(!reconnecting);
  spinner_.set_visible(reconnecting);
  if (reconnecting) {
    spinner_.start();
  } else {
    // Stopping the spinner as well as hiding it ends its animation while it is not needed.
    spinner_.stop();
  }
}

bool ConnectionLostOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The barrier is painted before the base class draws the children; the other order would dim the
  // card too.
  setSourceArgb(cr, kBarrier);
  cr->paint();
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace quatrima::ui
