// The friend list's rules: the presence text of a friend, what a row shows and does, which
// entries are listed and which blocked, the suggestions shown, and the chat list's entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/date_time.h"
#include "app/models/friend_info.h"
#include "app/models/quatrima_user.h"
#include "app/models/user_suggestion.h"

namespace quatrima::friends_ui {

// Last-seen privacy is mutual: the viewer sees others' times only while sharing their own (the
// signed-in user's switch, else the state's).
bool viewerShowsLastSeen(const std::optional<QuatrimaUser>& user, bool stateShowLastSeen);

// The presence of a friend who is not online: the last-seen text when there is one, else
// "çevrimdışı" ("Çevrimdışı" capitalized).
std::string friendOfflineLabel(const FriendInfo& entry, bool viewerShowsLastSeen, DateTime now,
                               bool capitalized = false);

enum class FriendTrailing { none, answerButtons, waiting };

struct FriendRowLook {
  // "@username • presence".
  std::string subtitle;
  FriendTrailing trailing = FriendTrailing::none;
  // A click on the row opens the chat (accepted friends only; requests do nothing).
  bool opensChat = false;
  bool selected = false;

  bool operator==(const FriendRowLook&) const = default;
};

FriendRowLook friendRowLook(const FriendInfo& entry, bool viewerShowsLastSeen, DateTime now,
                            const std::optional<std::string>& selectedFriendId);

// The friend list's rows in list order: every entry but the blocked ones, and the blocked ones
// for their own section.
struct FriendListSplit {
  std::vector<std::size_t> listed;
  std::vector<std::size_t> blocked;

  bool operator==(const FriendListSplit&) const = default;
};

FriendListSplit splitFriendList(const std::vector<FriendInfo>& friends);

// Only this many suggestions show, the first ones.
inline constexpr std::size_t kShownSuggestions = 5;
std::vector<UserSuggestion> shownSuggestions(const std::vector<UserSuggestion>& suggestions);
// The toast after "Ekle".
std::string friendRequestSentText(const std::string& name);

// A search text as the filters compare it: trimmed and lower-cased.
std::string searchQuery(std::string_view text);
// Whether `text`, lower-cased, holds `query` (already a search query).
bool containsQuery(std::string_view text, const std::string& query);

// The chat list's entries: accepted friends in list order whose name or user name holds the
// query (all of them for an empty query).
std::vector<std::size_t> chatListEntries(const std::vector<FriendInfo>& friends, std::string_view searchText);
// "n mesaj" for the loaded messages of a conversation (0 when it was never loaded).
std::string chatListSubtitle(std::size_t loadedMessages);

// The stacked panel's chat card height for the height available: 0.46 × H within 150..320 from
// 330 px on, else 0.5 × H within 72..150.
int stackedChatHeight(int availableHeight);

}  // namespace quatrima::friends_ui
