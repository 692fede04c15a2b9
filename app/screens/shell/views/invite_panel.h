// The question over the whole window while an invite link waits: a dark barrier that takes
// every click, and in its middle a card naming the room, an optional room password, and
// "İptal" or "Odaya Katıl". The panel stays after "Odaya Katıl" until the invitation is cleared,
// so a refused join keeps the typed password for another try.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include "app/components/password_field.h"

namespace quatrima {

struct InvitePanelActions {
  // The room code and the password as typed (possibly empty).
  std::function<void(const std::string& roomId, const std::string& password)> join;
  std::function<void()> cancel;
};

class InvitePanel : public Gtk::EventBox {
 public:
  InvitePanel(std::string roomId, InvitePanelActions actions);

  const std::string& roomId() const { return roomId_; }
  // Narrows the card for a window of this width.
  void fitWidth(int windowWidth);

  ui::QuatrimaPasswordField& passwordField() { return password_; }
  Gtk::Button& joinButton() { return join_; }
  Gtk::Button& cancelButton() { return cancel_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void join();

  std::string roomId_;
  InvitePanelActions actions_;
  ui::QuatrimaPasswordField password_;
  Gtk::Button cancel_;
  Gtk::Button join_;
  Gtk::Widget* card_ = nullptr;
};

}  // namespace quatrima
