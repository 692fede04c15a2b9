#include "app/models/profile_cache.h"

#include <array>
#include <string_view>

#include "app/models/json_read.h"

namespace quatrima {
namespace {

// The profile keys the cache remembers per user, in this order.
constexpr std::array<std::string_view, 15> kProfileKeys = {
    "name",          "username",     "displayName",   "display_name", "statusText",
    "status_text",   "avatarColor",  "avatar_color",  "avatarImage",  "avatar_image",
    "nameColor",     "name_color",   "presenceStatus", "presence_status", "profileHash"};

}  // namespace

nlohmann::json ProfileCache::withCachedProfile(const nlohmann::json& user) {
  const nlohmann::json* idValue = json_read::firstPresent(user, {"userId", "user_id", "id"});
  const std::string id = idValue != nullptr ? json_read::textForm(*idValue) : std::string();
  if (id.empty()) return user;
  nlohmann::json entry = nlohmann::json::object();
  if (const auto cached = entries_.find(id); cached != entries_.end()) entry = cached->second;
  for (const std::string_view key : kProfileKeys) {
    const std::string name(key);
    if (user.contains(name)) entry[name] = user[name];
  }
  entry["userId"] = id;
  entries_[id] = entry;
  nlohmann::json merged = entry;
  for (const auto& [key, value] : user.items()) merged[key] = value;
  return merged;
}

}  // namespace quatrima
