/*
 * Lays out the call's header row once in the constructor and then changes only its texts, icon,
 * colours and visibility through setValues. The two buttons pass clicks to the callbacks given at
 * construction, which may be empty. The header keeps no copy of the values: each setValues call
 * writes all of them to the widgets, so the caller must pass the full set every time.
 */
#include "app/screens/call/views/call_header.h"

#include "app/components/theme.h"

namespace quatrima {
namespace {

constexpr const char* kHeaderCss = R"(
.q-call-header-icon { border-radius: 999px; padding: 9px; background-color: rgba(116, 186, 255, 0.16); color: #74BAFF; }
.q-call-header-icon.q-call-secure { background-color: rgba(56, 246, 161, 0.16); color: #38F6A1; }
.q-call-header-name { font-size: @fs(18); font-weight: 800; color: #FFFFFF; }
.q-call-header-subtitle { font-size: @fs(11); color: #9FB0C7; }
.q-call-header-subtitle.q-call-secure { color: #38F6A1; }
.q-call-header-badge { background-color: rgba(85, 231, 255, 0.12); border-radius: 999px; padding: 3px 10px; color: #55E7FF; font-size: @fs(10); font-weight: 700; }
button.q-call-header-button { border-radius: 999px; min-width: 36px; min-height: 36px; padding: 0; background-color: rgba(255, 255, 255, 0.08); color: #EEF5FF; border: none; }
)";

// Fills a button with a managed image, which the button then owns. The image starts hidden, as GTK
// 3 widgets do, so this must run before show_all_children.
void iconButton(Gtk::Button& button, const char* icon, const char* tooltip) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.add(*image);
  button.set_tooltip_text(tooltip);
  button.set_valign(Gtk::ALIGN_CENTER);
  button.get_style_context()->add_class("q-call-header-button");
}

}  // namespace

CallHeader::CallHeader(std::function<void()> onMinimize, std::function<void()> onExpand)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), badge_(Gtk::ORIENTATION_HORIZONTAL, 4) {
  ui::installStylesheetOnce(kHeaderCss);
  set_name("quatrima-call-header");
  // The pixel size overrides the icon size passed in setValues, so the symbol stays at 20
  // whichever icon is set.
  icon_.set_pixel_size(20);
  icon_.set_valign(Gtk::ALIGN_CENTER);
  icon_.get_style_context()->add_class("q-call-header-icon");
  pack_start(icon_, false, false);

  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  name_.set_xalign(0);
  // Together with the expanding text column below, this lets a long name shrink to an ellipsis
  // instead of widening the header and pushing the buttons out.
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_lines(1);
  name_.get_style_context()->add_class("q-call-header-name");
  subtitle_.set_xalign(0);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  subtitle_.get_style_context()->add_class("q-call-header-subtitle");
  texts->pack_start(name_, false, false);
  texts->pack_start(subtitle_, false, false);
  pack_start(*texts, true, true);

  auto* lock = Gtk::make_managed<Gtk::Image>();
  lock->set_from_icon_name("channel-secure-symbolic", Gtk::ICON_SIZE_MENU);
  auto* badgeText = Gtk::make_managed<Gtk::Label>("WebRTC");
  badge_.pack_start(*lock, false, false);
  badge_.pack_start(*badgeText, false, false);
  badge_.set_valign(Gtk::ALIGN_CENTER);
  badge_.get_style_context()->add_class("q-call-header-badge");
  pack_start(badge_, false, false);

  iconButton(expand_, "view-fullscreen-symbolic", "Yayını büyüt / ekran seç");
  expand_.signal_clicked().connect([onExpand = std::move(onExpand)] {
    if (onExpand) onExpand();
  });
  pack_start(expand_, false, false);
  iconButton(minimize_, "go-down-symbolic", "Görüşmeyi küçült");
  minimize_.signal_clicked().connect([onMinimize = std::move(onMinimize)] {
    if (onMinimize) onMinimize();
  });
  pack_start(minimize_, false, false);
  show_all_children();
  // Taken out of show_all only after their children have been shown. Otherwise a later show_all on
  // a parent would undo what setValues hid. The minimise button needs no such guard, as it stays
  // visible.
  badge_.set_no_show_all(true);
  expand_.set_no_show_all(true);
}

void CallHeader::setValues(const CallHeaderValues& values) {
  name_.set_text(values.peerName);
  subtitle_.set_text(values.subtitle);
  icon_.set_from_icon_name(values.connected ? "changes-prevent-symbolic" : "view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
  // Icon and subtitle turn green together through the same class. The casts give the braced list a
  // single element type, which the loop needs to deduce it.
  for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&icon_), static_cast<Gtk::Widget*>(&subtitle_)}) {
    if (values.connected) {
      widget->get_style_context()->add_class("q-call-secure");
    } else {
      widget->get_style_context()->remove_class("q-call-secure");
    }
  }
  // Both are visible from construction until the first setValues call decides.
  badge_.set_visible(values.wide);
  expand_.set_visible(values.expandable);
}

}  // namespace quatrima
