// The call's control buttons in one centred row inside a dark box with curved corners: 48 x 48
// icon buttons, blue while active and red otherwise, and the red hang-up button. Which buttons
// show, their icons and tooltips come from `callControls`. The row never needs to wrap: the
// compact bar's five buttons fit a window 300 px wide, the full bar's seven one of 760.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include "app/screens/call/logic/friend_call_texts.h"

namespace quatrima {

class CallControlsBar : public Gtk::Box {
 public:
  explicit CallControlsBar(std::function<void(CallControlKind)> onAction);

  void setControls(const std::vector<CallControl>& controls, bool compact);

  // The buttons shown now, in order (tests).
  std::vector<Gtk::Button*> buttons();
  Gtk::Button& buttonFor(CallControlKind kind) { return slots_.at(kind).button; }

 private:
  struct Slot {
    Gtk::Button button;
    Gtk::Image icon;
  };

  std::function<void(CallControlKind)> onAction_;
  std::map<CallControlKind, Slot> slots_;
  std::vector<CallControl> shown_;
};

}  // namespace quatrima
