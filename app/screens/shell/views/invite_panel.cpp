/*
 * Draws a translucent barrier over its area and asks on a centred card whether to join the invited
 * room. The constructor builds the card and connects its controls; the join button and the
 * password field's callback both end in join(), which hands the room id and the current password
 * to the caller's action. Cancelling goes straight to the other action. The panel does not close
 * itself: whoever supplied the actions decides when it goes.
 */
#include "app/screens/shell/views/invite_panel.h"

#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>

#include "app/components/glass_card.h"
#include "app/components/theme.h"
#include "app/shell/call_overlays.h"

namespace quatrima {
namespace {

// The first byte is the alpha: 0xB8 is 184 of 255, about 72 % opaque, so the app still shows dimly
// through.
constexpr ui::Argb kBarrier = 0xB8070913;

constexpr const char* kInvitePanelCss = R"(
.q-invite-icon { color: #55E7FF; }
.q-invite-title { font-size: @fs(20); font-weight: 700; color: #EEF5FF; }
.q-invite-text { font-size: @fs(13); color: #9FB0C7; }
)";

}  // namespace

InvitePanel::InvitePanel(std::string roomId, InvitePanelActions actions)
    : roomId_(std::move(roomId)),
      actions_(std::move(actions)),
      password_(ui::PasswordFieldOptions{"Oda şifresi (varsa)", true, false, [this] { join(); }, {}}) {
  ui::installStylesheetOnce(kInvitePanelCss);
  set_name("quatrima-invite-panel");
  // Without a visible window of its own the event box draws on its parent's, so the barrier blends
  // with what is already painted there.
  set_visible_window(false);
  set_app_paintable(true);
  // The barrier takes every click: nothing under it reacts while the question is open.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK);
  // Returning true marks the event as handled, which stops GTK from passing it on to parent
  // widgets. The card's own buttons and entry get their clicks first and keep working.
  signal_button_press_event().connect([](GdkEventButton*) { return true; });
  signal_scroll_event().connect([](GdkEventScroll*) { return true; });

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("insert-link-symbolic", Gtk::ICON_SIZE_DIALOG);
  icon->set_pixel_size(34);
  icon->get_style_context()->add_class("q-invite-icon");
  auto* title = Gtk::make_managed<Gtk::Label>("QUATRIMA Daveti");
  title->get_style_context()->add_class("q-invite-title");
  auto* text = Gtk::make_managed<Gtk::Label>(roomId_ + " kimlikli odaya katılmak üzeresiniz.");
  text->get_style_context()->add_class("q-invite-text");
  text->set_line_wrap(true);
  text->set_justify(Gtk::JUSTIFY_CENTER);
  password_.set_icon_from_icon_name("changes-prevent-symbolic", Gtk::ENTRY_ICON_PRIMARY);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  cancel_.set_label("İptal");
  cancel_.get_style_context()->add_class("q-outlined");
  cancel_.signal_clicked().connect([this] {
    if (actions_.cancel) actions_.cancel();
  });
  auto* joinRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  joinRow->set_halign(Gtk::ALIGN_CENTER);
  auto* joinIcon = Gtk::make_managed<Gtk::Image>();
  joinIcon->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
  joinRow->pack_start(*joinIcon, false, false);
  joinRow->pack_start(*Gtk::make_managed<Gtk::Label>("Odaya Katıl"), false, false);
  join_.add(*joinRow);
  join_.get_style_context()->add_class("q-filled");
  join_.signal_clicked().connect([this] { join(); });
  buttons->pack_start(cancel_, true, true);
  buttons->pack_start(join_, true, true);

  column->pack_start(*icon, false, false);
  column->pack_start(*title, false, false);
  column->pack_start(*text, false, false);
  column->pack_start(password_, false, false, 4);
  column->pack_start(*buttons, false, false);
  auto* card = Gtk::make_managed<ui::GlassCard>(*column, ui::EdgeInsets::all(24), 28);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  // Must be set before the fitWidth() call below, which does nothing while the pointer is null.
  card_ = card;
  // Full width until the shell tells the window's.
  fitWidth(1280);
  add(*card);
  show_all();
}

void InvitePanel::fitWidth(int windowWidth) {
  // Only the width is requested; -1 leaves the height to the content, so wrapped text can make the
  // card taller.
  if (card_ != nullptr) card_->set_size_request(invitePanelCardWidth(windowWidth), -1);
}

void InvitePanel::join() {
  // The password is read at this moment and not cached, so a second attempt sends whatever the
  // field holds by then.
  if (actions_.join) actions_.join(roomId_, password_.get_text());
}

bool InvitePanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The barrier is painted first and the base class then draws the card over it. In the opposite
  // order the card would be dimmed too.
  ui::setSourceArgb(cr, kBarrier);
  cr->paint();
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace quatrima
