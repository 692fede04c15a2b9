/*
 * Free functions that turn friend and message data into what the direct chat shows, keeping no
 * state between calls. The caller passes in the selected friend, the current time and the
 * last-seen setting, and gets back plain values for a view to apply. Message text comes back
 * unchanged unless it holds a complete stored-file reference.
 */
#include "app/screens/friends/logic/direct_chat_rules.h"

#include <cstdio>

#include "app/models/json_read.h"

namespace quatrima::friends_ui {

ChatHeaderLook chatHeaderLook(const FriendInfo* selected, bool viewerShowsLastSeen, DateTime now) {
  ChatHeaderLook look;
  // Without a friend the remaining fields keep their defaults, so the call button stays disabled.
  if (selected == nullptr) {
    look.title = "Mesajlaşma";
    return look;
  }
  look.hasFriend = true;
  look.title = selected->name;
  look.online = selected->online;
  look.presence = selected->online ? "Çevrimiçi" : friendOfflineLabel(*selected, viewerShowsLastSeen, now, true);
  look.callEnabled = selected->online;
  look.callTooltip = selected->online ? "Sesli veya görüntülü ara" : "Kullanıcı çevrimdışı";
  return look;
}

bool isOwnMessage(const FriendMessage& message, const std::optional<std::string>& ownUserId) {
  return ownUserId.has_value() && message.userId == *ownUserId;
}

bool showsLock(const FriendMessage& message) { return message.decrypted; }

std::string messageTime(DateTime createdAt) {
  const LocalDateTime local = toLocalDateTime(createdAt);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
  return text;
}

std::string messageBodyText(const std::string& content) {
  static constexpr std::string_view kPrefix = "quatrima-file:";
  // Searching backwards from position 0 tests only the start of the text, so the prefix further in
  // does not count.
  if (content.rfind(kPrefix, 0) != 0) return content;
  const std::optional<nlohmann::json> file = json_read::parseDepthLimited(std::string_view(content).substr(kPrefix.size()));
  if (!file || !file->is_object()) return content;
  // Worked out in 64 bits: 2 GiB is 2147483648, one more than a 32-bit int holds.
  constexpr std::int64_t kMaxBytes = std::int64_t{2} * 1024 * 1024 * 1024;
  const std::string id = json_read::readText(*file, {"id"});
  const std::int64_t size = json_read::readWhole(*file, {"size"});
  const std::string name = json_read::readText(*file, {"name"});
  if (id.size() != 36 || size < 1 || size > kMaxBytes || name.empty()) return content;
  return name;
}

bool clearsComposer(const SendOutcome& outcome) {
  // An empty selectedNow equals no friend id, so the text stays when the chat was deselected
  // during the send.
  return outcome.queued && outcome.stillShown && outcome.selectedNow == outcome.sentTo &&
         outcome.composerNow == outcome.sentText;
}

}  // namespace quatrima::friends_ui
