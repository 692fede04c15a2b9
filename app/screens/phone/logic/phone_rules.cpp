/*
 * Turns the friend list, the search and the messages into plain values the phone pages can draw.
 * The functions keep no state and return indexes or looks, so the caller can compare a result with
 * the last one before touching widgets. Searches rest on both sides being lower-cased the same
 * way.
 */
#include "app/screens/phone/logic/phone_rules.h"

#include <algorithm>

#include <glib.h>

#include "app/models/text_units.h"

namespace quatrima::phone {

namespace {

// Lower-casing can change the length in bytes, so the result serves for matching, not for offsets
// into the original text.
std::string lower(const std::string& text) {
  gchar* folded = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = folded != nullptr ? folded : text;
  g_free(folded);
  return result;
}

// Only the text is lowered here; the query must already come from searchQuery, or a query of "ALI"
// would miss "Ali".
bool contains(const std::string& text, const std::string& query) { return lower(text).find(query) != std::string::npos; }

}  // namespace

std::string searchQuery(const std::string& text) { return lower(std::string(trimWhitespace(text))); }

// The indexes are valid only for the very vectors passed in.
FriendsPage friendsPage(const std::vector<FriendInfo>& friends, const std::vector<UserSuggestion>& suggestions,
                        const std::string& query) {
  FriendsPage page;
  for (std::size_t i = 0; i < friends.size(); ++i) {
    const FriendInfo& entry = friends[i];
    // Tested before the query, so a blocked user stays listed during a search and never appears
    // among the friends.
    if (entry.status == "blocked") {
      page.blocked.push_back(i);
    } else if (query.empty() || contains(entry.name, query) || contains(entry.username, query)) {
      page.friends.push_back(i);
    }
  }
  if (query.empty()) return page;
  // A user already in the list (blocked ones too) shows once, as that row.
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    const auto known = std::find_if(friends.begin(), friends.end(),
                                    [&](const FriendInfo& entry) { return entry.userId == suggestions[i].userId; });
    if (known == friends.end()) page.suggestions.push_back(i);
  }
  return page;
}

FriendRowLook friendRowLook(const FriendInfo& entry, const std::optional<std::string>& lastMessage) {
  FriendRowLook look;
  // An incoming request wins over everything else and returns early, so its row never opens a
  // chat.
  if (entry.incoming) {
    look.status = "Arkadaşlık isteği";
    look.trailing = RowTrailing::requestButtons;
    return look;
  }
  if (entry.outgoing) {
    look.status = "İstek gönderildi";
  } else if (lastMessage) {
    look.status = *lastMessage;
  } else {
    look.status = entry.online ? "Çevrimiçi" : "Çevrimdışı";
  }
  look.opensChat = entry.accepted();
  look.trailing = look.opensChat ? RowTrailing::chevron : RowTrailing::none;
  return look;
}

// Looks the friend up again by id, so a page left open follows later changes. When the entry is
// gone the opened copy still supplies the name, but nothing is allowed. An accepted friend who is
// offline can be written to, but not called or sent files.
ChatPageLook chatPageLook(const std::vector<FriendInfo>& friends, const FriendInfo& opened) {
  ChatPageLook look;
  const auto current = std::find_if(friends.begin(), friends.end(),
                                    [&](const FriendInfo& entry) { return entry.userId == opened.userId; });
  look.shown = current != friends.end() ? *current : opened;
  look.open = current != friends.end() && current->accepted();
  look.presenceOnline = look.shown.online;
  look.presence = !look.open ? "Arkadaşlık sona erdi" : (look.shown.online ? "Çevrimiçi" : "Çevrimdışı");
  look.canCall = look.open && look.shown.online;
  look.canAttach = look.canCall;
  look.canCompose = look.open;
  return look;
}

std::vector<std::size_t> matchingMessages(const FriendMessageList& messages, const std::string& query) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (query.empty() || contains(messages[i].content, query)) shown.push_back(i);
  }
  return shown;
}

const char* emptyChatText(const std::string& query) {
  return query.empty() ? "İlk mesajı sen gönder." : "Mesaj bulunamadı.";
}

}  // namespace quatrima::phone
