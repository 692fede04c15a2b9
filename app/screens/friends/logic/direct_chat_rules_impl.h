// The message filter over any list of messages (the state's shared list or a plain vector).
#pragma once

#include "app/screens/friends/logic/friend_rules.h"

namespace quatrima::friends_ui {

template <class Messages>
MessageFilter filterMessages(const Messages& messages, std::string_view searchText) {
  MessageFilter filter;
  const std::string query = searchQuery(searchText);
  if (query.empty()) return filter;
  filter.allShown = false;
  std::size_t index = 0;
  for (const FriendMessage& message : messages) {
    if (containsQuery(message.content, query) || containsQuery(message.name, query)) filter.shown.push_back(index);
    ++index;
  }
  return filter;
}

}  // namespace quatrima::friends_ui
