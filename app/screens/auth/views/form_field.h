// One input of the account forms: its label above, the entry, and a small grey note below. The
// entry's accessible name is the label text, so a screen reader reads what the eye reads.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace quatrima {

class FormField : public Gtk::Box {
 public:
  // `entry` is the caller's and stays so; the field only places it.
  FormField(Gtk::Entry& entry, const std::string& label, const std::string& note = "");

  void setLabel(const std::string& label);
  Gtk::Entry& entry() { return entry_; }

 private:
  Gtk::Entry& entry_;
  Gtk::Label label_;
  Gtk::Label note_;
};

// Sets the accessible name of `widget` (inputs and icon buttons, which show no text of their own).
void setAccessibleName(Gtk::Widget& widget, const std::string& name);

// A button with a symbolic icon before its label.
void setButtonLook(Gtk::Button& button, const std::string& label, const std::string& icon);

// A form's main action: a filled, full-width button named `name` that runs `action`.
void setUpMainButton(Gtk::Button& button, const char* name, const std::string& label, const std::string& icon,
                     std::function<void()> action);

}  // namespace quatrima
