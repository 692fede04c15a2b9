// The friends tab's list as the home frame places it: one row per entry of the friend list with
// the avatar, the name, "@" and the user name, and whether the friend is online. Only the rows
// in sight are built, and a changed friend touches its row only.
#pragma once

#include <gtkmm/scrolledwindow.h>

#include <vector>

#include "app/components/virtual_rows.h"
#include "app/models/friend_info.h"

namespace quatrima::home {

class FriendRowsView : public Gtk::ScrolledWindow {
 public:
  FriendRowsView();
  void setFriends(std::vector<FriendInfo> friends);
  const std::vector<FriendInfo>& friends() const { return friends_; }
  ui::VirtualRows& rows() { return rows_; }

 private:
  std::vector<FriendInfo> friends_;
  bool shownOnce_ = false;
  ui::VirtualRows rows_;
};

}  // namespace quatrima::home
