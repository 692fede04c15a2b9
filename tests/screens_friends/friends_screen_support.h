// What the friends panel's screen tests share: the home screen on its friends tab and ways to
// reach the panel's parts, rows by user id and clicks on event boxes.
#pragma once

#include <gtkmm.h>

#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/views/home_frame_view.h"

namespace quatrima::test {

inline friends_ui::FriendsPanelView& friendsPanelOf(RoutedScreen& screen) {
  auto& frame = dynamic_cast<home::HomeFrameView&>(screen.widget());
  return dynamic_cast<friends_ui::FriendsPanelView&>(*frame.friendsSlot().get_children().at(0));
}

inline void releaseOn(Gtk::Widget& box) {
  GdkEventButton event{};
  event.type = GDK_BUTTON_RELEASE;
  event.button = 1;
  gboolean handled = FALSE;
  g_signal_emit_by_name(box.gobj(), "button-release-event", &event, &handled);
}

// The friend list's row showing `userId`, or null when it is not in sight.
inline friends_ui::FriendRow* friendRowOf(friends_ui::FriendsPanelView& panel, const std::string& userId) {
  friends_ui::FriendListView& list = panel.friendList();
  for (std::size_t i = 0; i < list.listed().size(); ++i) {
    if (list.listed()[i].entry.userId == userId) return list.rowShowing(i);
  }
  return nullptr;
}

// The tiles of the direct chat in sight, by message id.
inline friends_ui::MessageTile* tileOf(friends_ui::FriendsPanelView& panel, const std::string& messageId) {
  friends_ui::MessageListView& messages = panel.chat().messages();
  for (std::size_t i = 0; i < messages.shownCount(); ++i) {
    if (messages.shownMessage(i).id == messageId) return messages.tileShowing(i);
  }
  return nullptr;
}

}  // namespace quatrima::test
