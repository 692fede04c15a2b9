/*
 * A button that shows a shortcut and switches its look while a new key is awaited. The constructor
 * builds the fixed layout and passes clicks to onTap; it does not change the state itself. display
 * supplies the value and state texts, so it has to be called once before the field reads properly.
 */
#include "app/screens/settings/views/shortcut_field.h"

#include "app/components/theme.h"
#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {
namespace {

void installShortcutFieldStyles() {
  ui::installStylesheetOnce(
      "button.q-shortcut-field { background-image: none; background-color: #000000; border: 1px solid #243B54;"
      " border-radius: 14px; min-height: 58px; padding: 6px 14px;"
      " transition: background-color 160ms, border-color 160ms; }\n"
      "button.q-shortcut-field.q-listening { background-color: rgba(56,234,255,0.133); border-color: #55E7FF; }\n"
      "button.q-shortcut-field image { color: #55E7FF; }\n"
      "button.q-shortcut-field .q-shortcut-title { font-size: @fs(12); color: #91A0BA; }\n"
      "button.q-shortcut-field .q-shortcut-value { font-weight: 900; color: #FFFFFF; }\n"
      "button.q-shortcut-field .q-shortcut-state { color: #91A0BA; }\n"
      "button.q-shortcut-field.q-listening .q-shortcut-state { color: #55E7FF; }\n");
}

}  // namespace

// The icon name is kept in icon_ because display replaces the image while listening and needs the
// name to restore it.
ShortcutField::ShortcutField(const std::string& icon, const std::string& label, std::function<void()> onTap)
    : icon_(icon) {
  installShortcutFieldStyles();
  get_style_context()->add_class("q-shortcut-field");
  set_relief(Gtk::RELIEF_NONE);
  image_.set_from_icon_name(icon_, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  row_.pack_start(image_, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  title_.set_text(label);
  title_.set_xalign(0);
  title_.get_style_context()->add_class("q-shortcut-title");
  value_.set_xalign(0);
  value_.get_style_context()->add_class("q-shortcut-value");
  texts->pack_start(title_, false, false);
  texts->pack_start(value_, false, false);
  texts->set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(*texts, true, true);
  state_.get_style_context()->add_class("q-shortcut-state");
  row_.pack_end(state_, false, false);
  add(row_);
  signal_clicked().connect([onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

// While listening, the prompt takes the place of shown, which is then ignored. After
// display(false, "F8"), display(false, "F9") changes only the value text, and display(true, "F9")
// also switches icon, state text and style class.
void ShortcutField::display(bool listening, const std::string& shown) {
  // The conditional yields a temporary string, and binding it to a const reference keeps it alive
  // to the end of the function.
  const std::string& value = listening ? std::string(text::kPressAKey) : shown;
  // The value is handled before the early return because the key can change while the listening
  // state stays the same.
  if (value_.get_text() != value) value_.set_text(value);
  // shownOnce_ lets the first call through whatever listening_ holds, since the state text has not
  // been set until then.
  if (shownOnce_ && listening == listening_) return;
  shownOnce_ = true;
  listening_ = listening;
  image_.set_from_icon_name(listening ? "media-record-symbolic" : icon_, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  state_.set_text(listening ? text::kListening : text::kChange);
  if (listening) {
    get_style_context()->add_class("q-listening");
  } else {
    get_style_context()->remove_class("q-listening");
  }
}

}  // namespace quatrima::settings
