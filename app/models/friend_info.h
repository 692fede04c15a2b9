// A friend list entry: an accepted friend, a request either way, or a blocked user.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/json_read.h"

namespace quatrima {

struct FriendInfo {
  std::string userId;
  std::string name;
  std::string username;
  std::string status;  // "accepted" and "blocked" have a meaning of their own
  bool online = false;
  std::optional<DateTime> lastSeenAt;
  bool incoming = false;  // that user's request waits for the user's answer
  bool outgoing = false;  // the user's request waits for that user's answer
  std::string avatarColor{kDefaultColor};
  std::string avatarImage;
  std::string nameColor{kDefaultColor};
  std::string statusText;

  static FriendInfo fromJson(const nlohmann::json& map);

  // Whether the entry is a confirmed friend (never a blocked one, never an open request).
  bool accepted() const;

  bool operator==(const FriendInfo&) const = default;
};

// Whether `friends` holds `userId` as a blocked user.
template <typename Friends>
bool isBlocked(const Friends& friends, const std::string& userId) {
  for (const FriendInfo& entry : friends) {
    if (entry.userId == userId && entry.status == "blocked") return true;
  }
  return false;
}

}  // namespace quatrima
