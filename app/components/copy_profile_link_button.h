// "Profil linkini kopyala": puts the user's profile link on the desktop's clipboard and, while
// the button is still shown, says so with a toast. A username outside the username rule has no
// link: nothing is copied and no toast shows.
#pragma once

#include <string>

#include <gtkmm/button.h>
#include <gtkmm/overlay.h>

namespace quatrima::ui {

class CopyProfileLinkButton : public Gtk::Button {
 public:
  // `toastHost`: the window's top overlay.
  CopyProfileLinkButton(std::string username, Gtk::Overlay& toastHost);

  // What the last click put on the clipboard (tests); empty when nothing was copied.
  const std::string& copied() const { return copied_; }

 private:
  std::string username_;
  Gtk::Overlay& toastHost_;
  std::string copied_;
};

}  // namespace quatrima::ui
