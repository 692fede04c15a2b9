// The phone-size flow's rules: the friends page's rows for a search, what a friend row says and
// does, and what the chat page shows and allows for the friend as the list holds them now.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/models/friend_info.h"
#include "app/models/quatrima_state_fields.h"
#include "app/models/user_suggestion.h"

namespace quatrima::phone {

// The search text trimmed and lower-cased (every letter, not only ASCII).
std::string searchQuery(const std::string& text);

struct FriendsPage {
  std::vector<std::size_t> friends;      // entries not blocked that match the query, in list order
  std::vector<std::size_t> blocked;      // every blocked entry, whatever the query
  std::vector<std::size_t> suggestions;  // with a query: suggestions of users not in the list
  bool operator==(const FriendsPage&) const = default;
};
FriendsPage friendsPage(const std::vector<FriendInfo>& friends, const std::vector<UserSuggestion>& suggestions,
                        const std::string& query);

inline constexpr const char* kNoFriendsText = "Arkadaş bulunamadı. Kullanıcı adıyla arayıp arkadaş ekleyebilirsin.";

enum class RowTrailing { requestButtons, chevron, none };
struct FriendRowLook {
  std::string status;
  RowTrailing trailing = RowTrailing::none;
  bool opensChat = false;
  bool operator==(const FriendRowLook&) const = default;
};
// `lastMessage`: the content of the conversation's newest message, if any.
FriendRowLook friendRowLook(const FriendInfo& entry, const std::optional<std::string>& lastMessage);

struct ChatPageLook {
  FriendInfo shown;     // the list's entry when it still has one, else the one the page opened with
  bool open = false;    // the friendship stands
  std::string presence;
  bool presenceOnline = false;
  bool canCall = false;
  bool canAttach = false;
  bool canCompose = false;
  bool operator==(const ChatPageLook&) const = default;
};
ChatPageLook chatPageLook(const std::vector<FriendInfo>& friends, const FriendInfo& opened);

// The indexes of the messages whose text holds the query (all of them for an empty query).
std::vector<std::size_t> matchingMessages(const FriendMessageList& messages, const std::string& query);
// "Mesaj bulunamadı." while searching, else "İlk mesajı sen gönder.".
const char* emptyChatText(const std::string& query);

struct AccountMenuEntry {
  const char* value;
  const char* text;
};
inline constexpr AccountMenuEntry kAccountMenu[] = {
    {"controller", "Masaüstü kumandası"}, {"profile", "Profili düzenle"}, {"logout", "Oturumu kapat"}};

}  // namespace quatrima::phone
