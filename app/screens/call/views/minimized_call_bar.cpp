/*
 * Builds the floating bar as a styled card inside an event box, so that a click on the card itself
 * can be received as well as one on its buttons. The restore callback serves both the button and
 * the bar, the end callback only its button. setValues then updates the texts, switches the
 * speaking style and renews the avatar only when its data differs.
 */
#include "app/screens/call/views/minimized_call_bar.h"

#include <gtkmm/image.h>

#include "app/components/theme.h"
#include "app/screens/call/views/call_drawing.h"

namespace quatrima {
namespace {

// The speaking border is 1 px wider on each side while the padding stays the same, so the bar's
// natural size grows by 2 px in both directions while the peer speaks.
constexpr const char* kMinimizedBarCss = R"(
.q-call-bar { background-color: rgba(8, 14, 28, 0.94); border-radius: 20px; border: 1px solid rgba(85, 231, 255, 0.85); padding: 10px 12px; }
.q-call-bar.q-call-speaking { border: 2px solid #38F6A1; }
.q-call-bar-name { font-size: @fs(13); font-weight: 800; color: #FFFFFF; }
.q-call-bar-subtitle { font-size: @fs(10); color: #9FB0C7; }
.q-call-bar-subtitle.q-call-speaking { color: #38F6A1; }
)";

// Gives a button its icon, tooltip and call style; `end` adds the class that marks the hang-up
// button. Neither q-call-bar-button nor q-call-end has a rule in kMinimizedBarCss.
void roundButton(Gtk::Button& button, const char* icon, const char* tooltip, bool end) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  useCallButtonStyle(*image);
  button.add(*image);
  button.set_tooltip_text(tooltip);
  button.set_valign(Gtk::ALIGN_CENTER);
  auto style = button.get_style_context();
  useCallButtonStyle(button);
  style->add_class("q-call-bar-button");
  if (end) style->add_class("q-call-end");
}

}  // namespace

MinimizedCallBar::MinimizedCallBar(std::function<void()> onRestore, std::function<void()> onEnd)
    : card_(Gtk::ORIENTATION_HORIZONTAL, 10), avatar_(ui::UserAvatarData{.size = 44}) {
  ui::installStylesheetOnce(kMinimizedBarCss);
  set_name("quatrima-call-bar");
  card_.get_style_context()->add_class("q-call-bar");
  avatar_.set_size_request(44, 44);
  avatar_.set_valign(Gtk::ALIGN_CENTER);
  card_.pack_start(avatar_, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  name_.set_xalign(0);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_lines(1);
  name_.get_style_context()->add_class("q-call-bar-name");
  subtitle_.set_xalign(0);
  subtitle_.get_style_context()->add_class("q-call-bar-subtitle");
  texts->pack_start(name_, false, false);
  texts->pack_start(subtitle_, false, false);
  // The texts take all spare width, which keeps the buttons at the right edge and lets a long name
  // be cut with an ellipsis.
  card_.pack_start(*texts, true, true);
  roundButton(restore_, "go-up-symbolic", "Görüşmeye dön", false);
  roundButton(end_, "call-stop-symbolic", "Görüşmeyi bitir", true);
  // Copied here because the bar's own click handler below needs it too; that later handler may
  // move it, this one must not.
  restore_.signal_clicked().connect([onRestore] {
    if (onRestore) onRestore();
  });
  end_.signal_clicked().connect([onEnd = std::move(onEnd)] {
    if (onEnd) onEnd();
  });
  card_.pack_start(restore_, false, false);
  card_.pack_start(end_, false, false);
  add(card_);
  add_events(Gdk::BUTTON_RELEASE_MASK);
  signal_button_release_event().connect([onRestore = std::move(onRestore)](GdkEventButton* event) {
    // Only the left button restores the call. Releases of other buttons are swallowed as well,
    // since the handler returns true for them.
    if (event->button == 1 && onRestore) onRestore();
    return true;
  });
  show_all_children();
}

void MinimizedCallBar::setValues(const MinimizedCallValues& values) {
  // Has to run before values_ is overwritten, as it compares against the values shown so far.
  if (values.peerName != values_.peerName || values.avatarColor != values_.avatarColor ||
      values.avatarImage != values_.avatarImage) {
    avatar_.update(ui::UserAvatarData{values.peerName, values.avatarColor, values.avatarImage, 44});
  }
  values_ = values;
  name_.set_text(values.peerName);
  subtitle_.set_text(values.speaking ? "Konuşuyor" : "Görüşmeye dön");
  // The card carries the class for its border, the subtitle for its text colour.
  for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&card_), static_cast<Gtk::Widget*>(&subtitle_)}) {
    if (values.speaking) {
      widget->get_style_context()->add_class("q-call-speaking");
    } else {
      widget->get_style_context()->remove_class("q-call-speaking");
    }
  }
}

}  // namespace quatrima
