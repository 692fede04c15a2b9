// The archive's entry at the end of the room list: "Arşiv", the number of archived rooms in a
// pill while there are some, and a chevron.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <cstddef>
#include <functional>

namespace quatrima::home {

class RoomArchiveButton : public Gtk::Button {
 public:
  explicit RoomArchiveButton(std::function<void()> onOpen);
  void setCount(std::size_t archivedCount);
  // The pill, shown only while the count is above 0.
  Gtk::Label& countPill() { return count_; }

 private:
  std::function<void()> onOpen_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Image icon_;
  Gtk::Label text_{"Arşiv"};
  Gtk::Label count_;
  Gtk::Image chevron_;
  std::size_t shown_ = static_cast<std::size_t>(-1);
};

}  // namespace quatrima::home
