// The direct chat card's rules: the header, the call button, which messages show under the
// message search, whose a message is, its time and lock, and when a send empties the composer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/date_time.h"
#include "app/models/friend_info.h"
#include "app/models/friend_message.h"

namespace quatrima::friends_ui {

struct ChatHeaderLook {
  // The friend's name, or "Mesajlaşma" without a friend.
  std::string title;
  // "Çevrimiçi", the capitalized offline label, or nothing without a friend.
  std::string presence;
  bool online = false;
  bool hasFriend = false;
  // Whether the call button is enabled, and its tooltip.
  bool callEnabled = false;
  std::string callTooltip;

  bool operator==(const ChatHeaderLook&) const = default;
};

ChatHeaderLook chatHeaderLook(const FriendInfo* selected, bool viewerShowsLastSeen, DateTime now);

// The messages the card lists under `searchText` (applied whenever it is not blank, also while
// the search field is hidden): those whose content or sender name holds it, in list order.
// Nothing when every message shows (`allShown`).
struct MessageFilter {
  bool allShown = true;
  std::vector<std::size_t> shown;

  bool operator==(const MessageFilter&) const = default;
};

template <class Messages>
MessageFilter filterMessages(const Messages& messages, std::string_view searchText);

// An own message: its sender is the signed-in user; with nobody signed in no message is.
bool isOwnMessage(const FriendMessage& message, const std::optional<std::string>& ownUserId);
// The lock shows exactly on messages that arrived sealed, also on one that could not be opened.
bool showsLock(const FriendMessage& message);
// "HH:mm" in local time.
std::string messageTime(DateTime createdAt);

// What a message's bubble reads: the file name of a stored-file reference ("quatrima-file:" and
// JSON with a 36-character id, a size of 1 byte to 2 GiB and a name), else the content itself.
std::string messageBodyText(const std::string& content);

// After a send: the composer empties only when the message was queued, the screen still shows,
// the same friend is selected and the composer still holds the text that was sent.
struct SendOutcome {
  bool queued = false;
  bool stillShown = false;
  std::string sentTo;
  std::optional<std::string> selectedNow;
  std::string sentText;
  std::string composerNow;
};
bool clearsComposer(const SendOutcome& outcome);

}  // namespace quatrima::friends_ui

#include "app/screens/friends/logic/direct_chat_rules_impl.h"
