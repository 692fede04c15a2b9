/*
 * Decodes one user search result, leaving the look fields to readProfileLook.
 */
#include "app/models/user_suggestion.h"

#include "app/models/profile_look.h"

namespace quatrima {

using namespace json_read;

UserSuggestion UserSuggestion::fromJson(const nlohmann::json& map) {
  UserSuggestion suggestion;
  suggestion.userId = readText(map, {"userId", "id"});
  suggestion.username = readText(map, {"username"});
  // Alternative keys for one value, with the username as the last resort.
  suggestion.name = readText(map, {"name", "displayName", "display_name", "username"});
  readProfileLook(suggestion, map);
  return suggestion;
}

}  // namespace quatrima
