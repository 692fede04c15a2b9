// The card in the main area while no video shows: the peer's avatar (112 px) in a 144 px ring,
// green and 3 px wide while the peer speaks, else cyan and 1.5 px; the peer's name; and the
// line of the first rule that holds (microphone closed, speaking, in the call, connecting).
#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/user_avatar.h"
#include "app/screens/call/logic/friend_call_texts.h"

namespace quatrima {

struct CallWaitingValues {
  std::string peerName;
  std::string avatarColor;
  std::string avatarImage;
  bool speaking = false;
  CallWaitingLine line;
  bool operator==(const CallWaitingValues&) const = default;
};

class CallWaitingCard : public Gtk::Box {
 public:
  CallWaitingCard();

  void setValues(const CallWaitingValues& values);
  std::string lineText() const { return line_.get_text(); }

 private:
  CallWaitingValues values_;
  Gtk::DrawingArea ring_;
  ui::UserAvatar avatar_;
  Gtk::Label name_;
  Gtk::Image mic_;
  Gtk::Label line_;
};

}  // namespace quatrima
