// A moderation warning on the account.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"

namespace quatrima {

struct AccountWarningInfo {
  std::string id;
  std::string reason;
  std::optional<DateTime> startsAt;

  static AccountWarningInfo fromJson(const nlohmann::json& map);

  bool operator==(const AccountWarningInfo&) const = default;
};

}  // namespace quatrima
