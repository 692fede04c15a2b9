// The direct chat's messages, first at the top, one tile per message under the message search.
// Only the tiles in sight are built. A new message is appended without touching the tiles
// before it, a changed message touches its own tile, and the list never scrolls by itself when
// messages arrive; it starts at the top when another conversation opens. It settles its own
// layout, so a message arriving out of sight lays out nothing outside it. The phone-size chat
// page's list is anchored at its end instead (`anchorAtEnd`).
#pragma once

#include <optional>
#include <string>

#include "app/components/measured_rows.h"
#include "app/components/self_sizing_scrolled_window.h"
#include "app/models/quatrima_state_fields.h"
#include "app/screens/friends/logic/direct_chat_rules.h"
#include "app/screens/friends/views/message_tile.h"

namespace quatrima::friends_ui {

class MessageListView : public ui::SelfSizingScrolledWindow {
 public:
  // The desktop chat's spacing: the gap under each tile and the padding around them all.
  static constexpr int kTileGap = 12;
  static constexpr int kListPadding = 14;

  explicit MessageListView(LinkOpening links, int gap = kTileGap, int padding = kListPadding);
  // From now on a conversation opens at its newest message, and a new message keeps the newest
  // in view while the user reads there; scrolled up, what they read stays put.
  void anchorAtEnd() { rows_.anchorAtEnd(); }

  // `conversation` names whose messages these are; a new name starts over at the top (anchored:
  // at the end).
  void setMessages(const std::string& conversation, const FriendMessageList& messages, MessageFilter filter,
                   const std::optional<std::string>& ownUserId);
  std::size_t shownCount() const;
  const FriendMessage& shownMessage(std::size_t row) const;

  ui::MeasuredRows& rows() { return rows_; }
  // The tile showing row `row`, or null when it is not in sight.
  MessageTile* tileShowing(std::size_t row) const;

 private:
  void bind(Gtk::Widget& row, std::size_t index);

  LinkOpening links_;
  std::optional<std::string> conversation_;
  FriendMessageList messages_;
  MessageFilter filter_;
  std::optional<std::string> ownUserId_;
  ui::MeasuredRows rows_;
};

}  // namespace quatrima::friends_ui
