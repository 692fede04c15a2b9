/*
 * Turns a text entry into a maskable input and passes its events on to the options' callbacks,
 * skipping empty ones. The options stay in the widget because the signal handlers read them later.
 * Masking, icon and tooltip all follow one flag.
 */
#include "app/components/password_field.h"

namespace quatrima::ui {

QuatrimaPasswordField::QuatrimaPasswordField(PasswordFieldOptions options) : options_(std::move(options)) {
  set_visibility(false);
  set_invisible_char(U'•');
  set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  // No spelling help or suggestions on a secret.
  set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  set_placeholder_text(options_.placeholder);
  set_sensitive(options_.enabled);
  set_activates_default(false);
  signal_icon_press().connect([this](Gtk::EntryIconPosition position, const GdkEventButton*) {
    if (position == Gtk::ENTRY_ICON_SECONDARY) toggleVisible();
  });
  signal_activate().connect([this] {
    if (options_.onSubmitted) options_.onSubmitted();
  });
  signal_changed().connect([this] {
    if (options_.onChanged) options_.onChanged(get_text());
  });
  if (options_.autofocus) {
    // Focus is taken again each time the field is mapped, not just the first time.
    signal_map().connect([this] { grab_focus(); });
  }
  updateEye();
}

void QuatrimaPasswordField::toggleVisible() {
  visible_ = !visible_;
  set_visibility(visible_);
  updateEye();
}

// The icon tells what a press will do, not the current state: hidden text gets the reveal icon.
void QuatrimaPasswordField::updateEye() {
  set_icon_from_icon_name(visible_ ? "view-conceal-symbolic" : "view-reveal-symbolic", Gtk::ENTRY_ICON_SECONDARY);
  set_icon_tooltip_text(visible_ ? "Şifreyi gizle" : "Şifreyi göster", Gtk::ENTRY_ICON_SECONDARY);
}

}  // namespace quatrima::ui
