// The signed-in account.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/json_read.h"

namespace quatrima {

struct QuatrimaUser {
  std::string userId;
  std::string username;
  std::string displayName;
  std::string statusText;
  std::string avatarColor{kDefaultColor};
  std::string avatarImage;
  std::string nameColor{kDefaultColor};
  std::string presenceStatus = "online";  // the client itself writes "online" and "offline"
  bool showLastSeen = true;
  std::optional<DateTime> lastSeenAt;
  std::string systemRole = "user";  // "admin" marks a system administrator

  static QuatrimaUser fromJson(const nlohmann::json& map);

  // A copy with the last-seen setting replaced and, when given, the presence status.
  QuatrimaUser copyWith(bool newShowLastSeen,
                        std::optional<std::string> newPresenceStatus = std::nullopt) const;

  bool operator==(const QuatrimaUser&) const = default;
};

}  // namespace quatrima
