// A minimised call: a floating bar with the peer's avatar (44 px), the peer's name and, below
// it, "Konuşuyor" in green while the peer speaks, else "Görüşmeye dön"; a button back to the
// call and the red hang-up button. A click on the bar brings the call back too. Its border is
// green and 2 px wide while the peer speaks, else cyan and 1 px.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include "app/components/user_avatar.h"

namespace quatrima {

struct MinimizedCallValues {
  std::string peerName;
  std::string avatarColor;
  std::string avatarImage;
  bool speaking = false;
  bool operator==(const MinimizedCallValues&) const = default;
};

class MinimizedCallBar : public Gtk::EventBox {
 public:
  MinimizedCallBar(std::function<void()> onRestore, std::function<void()> onEnd);

  void setValues(const MinimizedCallValues& values);

  Gtk::Button& restoreButton() { return restore_; }
  Gtk::Button& endButton() { return end_; }
  std::string subtitle() const { return subtitle_.get_text(); }

 private:
  MinimizedCallValues values_;
  Gtk::Box card_;
  ui::UserAvatar avatar_;
  Gtk::Label name_;
  Gtk::Label subtitle_;
  Gtk::Button restore_;
  Gtk::Button end_;
};

}  // namespace quatrima
