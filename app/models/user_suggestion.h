// A user search result for adding friends; also the resolved profile behind a profile link.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"

namespace quatrima {

struct UserSuggestion {
  std::string userId;
  std::string username;
  std::string name;
  std::string avatarColor{kDefaultColor};
  std::string avatarImage;
  std::string nameColor{kDefaultColor};
  std::string statusText;

  static UserSuggestion fromJson(const nlohmann::json& map);

  bool operator==(const UserSuggestion&) const = default;
};

}  // namespace quatrima
