// One shortcut field: a rounded box that shows the stored shortcut and "Değiştir", or, while it
// listens for a key, "Klavye veya mouse tuşuna bas…" and "Dinleniyor" on a cyan frame. Tapping
// it reports the tap; what it shows is set from outside.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace quatrima::settings {

class ShortcutField : public Gtk::Button {
 public:
  ShortcutField(const std::string& icon, const std::string& label, std::function<void()> onTap);
  // `shown` is the stored shortcut's display name.
  void display(bool listening, const std::string& shown);
  bool listening() const { return listening_; }
  const Gtk::Label& valueLabel() const { return value_; }

 private:
  std::string icon_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image image_;
  Gtk::Label title_;
  Gtk::Label value_;
  Gtk::Label state_;
  bool listening_ = false;
  bool shownOnce_ = false;
};

}  // namespace quatrima::settings
