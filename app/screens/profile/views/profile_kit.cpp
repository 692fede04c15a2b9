/*
 * Holds the GTK building blocks that the profile dialogs share: one stylesheet and small factories
 * for cards, labels, button rows and buttons. The factories create managed widgets and return them
 * by reference, so the caller must pack each one into a container, which then owns it. The
 * q-profile classes come from installProfileStyles, which dialogCard calls itself; a view that
 * builds its own root calls it in its constructor.
 */
#include "app/screens/profile/views/profile_kit.h"

#include "app/components/theme.h"

namespace quatrima::profile {

// The @fs(...) sizes are not GTK CSS, so this text has to go through ui::installStylesheetOnce and
// cannot be given to a CssProvider as it stands.
void installProfileStyles() {
  ui::installStylesheetOnce(
      ".q-profile-grey { color: #91A1B8; }\n"
      ".q-profile-red { color: #FF6D83; }\n"
      ".q-profile-green { color: #56E7A4; }\n"
      ".q-profile-amber { color: #FFB454; }\n"
      ".q-profile-caption { color: #B8C6DA; font-size: @fs(11); font-weight: 600; }\n"
      ".q-profile-notice { background-color: rgba(255, 180, 84, 0.10); border: 1px solid rgba(255, 180, 84, 0.45); "
      "border-radius: 12px; padding: 8px; }\n"
      ".q-profile-danger { color: #FF6680; border: 1px solid rgba(255, 102, 128, 0.7); background: none; }\n"
      ".q-profile-tonal { background-image: none; background-color: rgba(85, 231, 255, 0.14); color: #DFF9FF; "
      "border: 1px solid rgba(85, 231, 255, 0.25); }\n"
      ".q-profile-name { font-size: @fs(19); font-weight: 700; color: #EEF5FF; }\n"
      ".q-profile-strong { font-weight: 700; color: #EEF5FF; }\n"
      ".q-profile-hex { font-size: @fs(20); font-weight: 600; color: #EEF5FF; }\n"
      ".q-profile-chip { background-color: rgba(255, 180, 84, 0.16); color: #FFB454; border-radius: 10px; "
      "padding: 2px 10px; }\n"
      ".q-profile-friend-card { background-color: #0B1425; border: 1.2px solid rgba(85, 231, 255, 0.53); "
      "border-radius: 26px; padding: 18px; }\n"
      ".q-profile-online { color: #38F6A1; font-weight: 700; }\n"
      ".q-profile-offline { color: #91A1B8; font-weight: 700; }\n"
      ".q-profile-veil { background-color: rgba(0, 0, 0, 0.73); }\n"
      ".q-donation-tile { background-color: #FFFFFF; border-radius: 14px; padding: 4px; }\n"
      "textview.q-profile-text, textview.q-profile-text text { background-color: #0A1426; color: #EEF5FF; }\n");
}

Gtk::Box& dialogCard(int width, const std::string& name) {
  installProfileStyles();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->get_style_context()->add_class("q-dialog-card");
  card->set_border_width(20);
  // The width is a lower bound, not a cap: a child that needs more makes the card wider. The -1
  // leaves the height to the content.
  card->set_size_request(width, -1);
  card->set_name(name);
  return *card;
}

Gtk::Label& titleLabel(const std::string& text) {
  auto* title = Gtk::make_managed<Gtk::Label>(text);
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->get_style_context()->add_class("q-dialog-title");
  return *title;
}

Gtk::Box& actionRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_END);
  return *row;
}

Gtk::Label& caption(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->get_style_context()->add_class("q-profile-caption");
  return *label;
}

Gtk::Label& lineLabel(const std::string& text, const char* cssClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  // Limits the natural width to about one character, so long text cannot widen the card; the label
  // wraps at the width its container gives it.
  label->set_max_width_chars(1);
  label->get_style_context()->add_class(cssClass);
  return *label;
}

Gtk::Button& iconTextButton(const std::string& text, const char* icon, const char* cssClass) {
  auto* button = Gtk::make_managed<Gtk::Button>(text);
  button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  // GTK hides button images unless the gtk-button-images setting is on, so the icon is forced
  // here.
  button->set_always_show_image(true);
  if (cssClass != nullptr) button->get_style_context()->add_class(cssClass);
  return *button;
}

void showLine(Gtk::Label& label, const std::string& text) {
  label.set_text(text);
  // Callers set no_show_all on such labels, or a later show_all would bring an empty line back.
  label.set_visible(!text.empty());
}

}  // namespace quatrima::profile
