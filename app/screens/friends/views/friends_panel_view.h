// The friends panel: the list column (the "Arkadaşlar" / "Sohbetler" switch, then the friend list
// or the chat list) and the direct chat card. Side by side, the column is 270 px wide and the
// card takes the rest after 18 px; stacked, the column fills the top and the card gets its
// height from the space left. The switch's segment lives as long as the panel.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <memory>

#include "app/components/segmented_switch.h"
#include "app/screens/friends/views/chat_list_view.h"
#include "app/screens/friends/views/direct_chat_view.h"
#include "app/screens/friends/views/friend_list_view.h"

namespace quatrima::friends_ui {

struct FriendsPanelActions {
  FriendListActions friendList;
  ChatListActions chatList;
  DirectChatActions chat;
  LinkOpening links;
};

class FriendsPanelView : public Gtk::Box {
 public:
  explicit FriendsPanelView(FriendsPanelActions actions);
  ~FriendsPanelView() override;

  // 0 the friend list, 1 the chat list.
  void setListTab(int tab);
  int listTab() const { return listTab_; }
  void setCompact(bool compact);
  bool compact() const { return compact_; }

  FriendListView& friendList() { return friendList_; }
  ChatListView& chatList() { return chatList_; }
  DirectChatView& chat() { return chat_; }
  ui::QuatrimaSegmentedSwitch& listSwitch() { return *switch_; }
  Gtk::Widget& listColumn() { return column_; }

 private:
  void placeChat();

  int listTab_ = 0;
  bool compact_ = false;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 14};
  std::unique_ptr<ui::QuatrimaSegmentedSwitch> switch_;
  Gtk::Stack lists_;
  FriendListView friendList_;
  ChatListView chatList_;
  DirectChatView chat_;
  sigc::connection placeIdle_;
};

}  // namespace quatrima::friends_ui
