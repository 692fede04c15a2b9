// A signed-in session of the account, listed by the account security dialog.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"

namespace quatrima {

struct AccountSessionInfo {
  std::string id;
  std::string ipAddress;
  std::string deviceInfo = "Bilinmeyen cihaz";
  bool current = false;  // the session of this client
  std::optional<DateTime> lastSeen;

  static AccountSessionInfo fromJson(const nlohmann::json& map);

  bool operator==(const AccountSessionInfo&) const = default;
};

}  // namespace quatrima
