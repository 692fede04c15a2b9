#include "app/models/user_suggestion.h"

namespace quatrima {

using namespace json_read;

UserSuggestion UserSuggestion::fromJson(const nlohmann::json& map) {
  UserSuggestion suggestion;
  suggestion.userId = readText(map, {"userId", "id"});
  suggestion.username = readText(map, {"username"});
  suggestion.name = readText(map, {"name", "displayName", "display_name", "username"});
  suggestion.avatarColor = readText(map, {"avatarColor", "avatar_color"}, kDefaultColor);
  suggestion.avatarImage = readText(map, {"avatarImage", "avatar_image"});
  suggestion.nameColor = readText(map, {"nameColor", "name_color"}, kDefaultColor);
  suggestion.statusText = readText(map, {"statusText", "status_text"});
  return suggestion;
}

}  // namespace quatrima
