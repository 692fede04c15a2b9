/*
 * Computes what the friend list and chat list show from the friend entries, without touching
 * widgets or keeping state. Lists are returned as positions in the caller's vector, so they hold
 * only while that vector keeps its order. Searching works in two steps: searchQuery prepares the
 * typed text once, then containsQuery tests each name against it.
 */
#include "app/screens/friends/logic/friend_rules.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "app/models/profile_links.h"
#include "app/models/text_units.h"

namespace quatrima::friends_ui {

bool viewerShowsLastSeen(const std::optional<QuatrimaUser>& user, bool stateShowLastSeen) {
  return user ? user->showLastSeen : stateShowLastSeen;
}

std::string friendOfflineLabel(const FriendInfo& entry, bool viewerShowsLastSeen, DateTime now, bool capitalized) {
  std::string text = formatQuatrimaLastSeen(entry.lastSeenAt, viewerShowsLastSeen, now);
  // An empty last-seen text means there is no time to show, so the plain offline word takes its
  // place.
  if (!text.empty()) return text;
  return capitalized ? "Çevrimdışı" : "çevrimdışı";
}

FriendRowLook friendRowLook(const FriendInfo& entry, bool viewerShowsLastSeen, DateTime now,
                            const std::optional<std::string>& selectedFriendId) {
  FriendRowLook look;
  const std::string presence = entry.online ? "çevrimiçi" : friendOfflineLabel(entry, viewerShowsLastSeen, now);
  look.subtitle = "@" + entry.username + " • " + presence;
  // Incoming wins: an entry that is both still waits for the user's answer.
  if (entry.incoming) {
    look.trailing = FriendTrailing::answerButtons;
  } else if (entry.outgoing) {
    look.trailing = FriendTrailing::waiting;
  }
  look.opensChat = entry.accepted();
  // With no chat selected the optional is empty and equals no user id, so no row is highlighted.
  look.selected = selectedFriendId == entry.userId;
  return look;
}

FriendListSplit splitFriendList(const std::vector<FriendInfo>& friends) {
  FriendListSplit split;
  for (std::size_t i = 0; i < friends.size(); ++i) {
    (friends[i].status == "blocked" ? split.blocked : split.listed).push_back(i);
  }
  return split;
}

std::vector<UserSuggestion> shownSuggestions(const std::vector<UserSuggestion>& suggestions) {
  // The smaller count keeps the end iterator inside the vector: 3 suggestions give 3, 8 give 5.
  const std::size_t count = std::min(suggestions.size(), kShownSuggestions);
  return {suggestions.begin(), suggestions.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::string friendRequestSentText(const std::string& name) { return name + " için arkadaşlık isteği gönderildi."; }

std::string searchQuery(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  // A string_view need not end in a zero byte, so the length is passed along. GLib allocates the
  // result, which g_free releases after the copy.
  gchar* lower = g_utf8_strdown(trimmed.data(), static_cast<gssize>(trimmed.size()));
  std::string result = lower != nullptr ? lower : "";
  g_free(lower);
  return result;
}

bool containsQuery(std::string_view text, const std::string& query) {
  // An empty query matches everything, and returning here saves lower-casing the text.
  if (query.empty()) return true;
  gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  const bool found = lower != nullptr && std::string_view(lower).find(query) != std::string_view::npos;
  g_free(lower);
  return found;
}

std::vector<std::size_t> chatListEntries(const std::vector<FriendInfo>& friends, std::string_view searchText) {
  const std::string query = searchQuery(searchText);
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i < friends.size(); ++i) {
    const FriendInfo& entry = friends[i];
    if (!entry.accepted()) continue;
    if (containsQuery(entry.name, query) || containsQuery(entry.username, query)) entries.push_back(i);
  }
  return entries;
}

std::string chatListSubtitle(std::size_t loadedMessages) { return std::to_string(loadedMessages) + " mesaj"; }

int stackedChatHeight(int availableHeight) {
  const double height = availableHeight;
  // The cast drops the fraction: 330 gives 151.8, so 151, and 700 gives 322, capped at 320. Just
  // below the limit, 329 gives 164.5, capped at 150, so the height hardly jumps where the two
  // rules meet.
  if (availableHeight >= 330) return static_cast<int>(std::clamp(0.46 * height, 150.0, 320.0));
  return static_cast<int>(std::clamp(0.5 * height, 72.0, 150.0));
}

}  // namespace quatrima::friends_ui
