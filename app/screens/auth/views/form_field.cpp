/*
 * Puts a label and an optional note around an entry that the caller owns, and gives buttons their
 * text, icon, style and action. Later label changes go through setLabel(), which keeps the visible
 * text and the entry's accessible name equal.
 */
#include "app/screens/auth/views/form_field.h"

#include <atkmm/object.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include "app/screens/auth/views/auth_view_styles.h"

namespace quatrima {

FormField::FormField(Gtk::Entry& entry, const std::string& label, const std::string& note)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5), entry_(entry) {
  installAuthViewStyles();
  label_.set_xalign(0);
  label_.get_style_context()->add_class("q-field-label");
  note_.set_text(note);
  note_.set_xalign(0);
  note_.set_line_wrap(true);
  note_.get_style_context()->add_class("q-field-note");
  pack_start(label_, false, false);
  pack_start(entry_, false, false);
  // An empty note is not packed, so it adds no gap below the entry.
  if (!note.empty()) pack_start(note_, false, false);
  setLabel(label);
}

void FormField::setLabel(const std::string& label) {
  if (label_.get_text() == label) return;
  label_.set_text(label);
  setAccessibleName(entry_, label);
}

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
  if (Glib::RefPtr<Atk::Object> accessible = widget.get_accessible()) accessible->set_name(name);
}

void setButtonLook(Gtk::Button& button, const std::string& label, const std::string& icon) {
  if (button.get_label() != label) button.set_label(label);
  auto* image = dynamic_cast<Gtk::Image*>(button.get_image());
  // A missing image, or one of another widget type, casts to null and is replaced too; a matching
  // icon is kept.
  if (image == nullptr || image->property_icon_name().get_value() != icon) {
    button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  }
  button.set_always_show_image(true);
}

void setUpMainButton(Gtk::Button& button, const char* name, const std::string& label, const std::string& icon,
                     std::function<void()> action) {
  // With an empty label the button keeps its text and image, and `icon` is ignored.
  if (!label.empty()) setButtonLook(button, label, icon);
  button.set_name(name);
  button.get_style_context()->add_class("q-filled");
  button.get_style_context()->add_class("q-submit");
  // Each call connects one more handler, so a second call on the same button would make a click
  // run both actions.
  button.signal_clicked().connect(std::move(action));
}

}  // namespace quatrima
