// A consent box of the registration form: a dark bordered box (its border red while it holds an
// error) with a checkbox, a sentence whose middle part is a link, and an icon button that opens
// the text. The owner keeps whether the box is ticked: a click reports the wanted state and the
// box shows what the owner sets.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace quatrima {

struct ConsentBoxTexts {
  std::string before;  // plain text before the link
  std::string link;    // drawn as a link
  std::string after;   // plain text after the link
  std::string openTooltip;
};

class ConsentBox : public Gtk::Box {
 public:
  ConsentBox(const ConsentBoxTexts& texts, std::function<void(bool)> onToggled, std::function<void()> onOpen);

  void setTicked(bool ticked);
  void setInvalid(bool invalid);
  bool ticked() const { return check_.get_active(); }
  bool invalid() const;
  Gtk::CheckButton& check() { return check_; }
  Gtk::Button& openButton() { return open_; }
  // What a click on the sentence's link does (tests).
  void activateLink() { onOpen_(); }

 private:
  std::function<void(bool)> onToggled_;
  std::function<void()> onOpen_;
  Gtk::CheckButton check_;
  Gtk::Label sentence_;
  Gtk::Button open_;
  bool setting_ = false;
};

}  // namespace quatrima
