#include "app/models/profile_cache.h"

#include <string_view>

#include "app/models/json_read.h"

namespace quatrima {
namespace {

// The profile keys the cache remembers per user, in this order.
constexpr std::array<std::string_view, ProfileCache::kProfileKeyCount> kProfileKeys = {
    "name",          "username",     "displayName",   "display_name", "statusText",
    "status_text",   "avatarColor",  "avatar_color",  "avatarImage",  "avatar_image",
    "nameColor",     "name_color",   "presenceStatus", "presence_status", "profileHash"};

std::string idOf(const nlohmann::json& user) {
  const nlohmann::json* idValue = json_read::firstPresent(user, {"userId", "user_id", "id"});
  return idValue != nullptr ? json_read::textForm(*idValue) : std::string();
}

}  // namespace

std::uint64_t ProfileCache::changeStamp(const nlohmann::json& user) const {
  const auto found = entries_.find(idOf(user));
  return found == entries_.end() ? 0 : found->second.changedAt;
}

nlohmann::json ProfileCache::withCachedProfile(const nlohmann::json& user) {
  nlohmann::json filled;
  const nlohmann::json& result = withCachedProfile(user, filled);
  return &result == &filled ? std::move(filled) : user;
}

const nlohmann::json& ProfileCache::withCachedProfile(const nlohmann::json& user, nlohmann::json& filled) {
  const std::string id = idOf(user);
  if (id.empty()) return user;

  // Refresh the entry with what the user carries; a value that did not change is not copied.
  auto [where, added] = entries_.try_emplace(id);
  Entry& stored = where->second;
  auto& entry = stored.values;
  bool changed = added;
  std::array<bool, kProfileKeyCount> carried{};
  bool lacksCached = false;
  for (std::size_t index = 0; index < kProfileKeyCount; ++index) {
    const auto found = user.find(kProfileKeys[index]);
    if (found == user.end()) {
      lacksCached = lacksCached || entry[index].has_value();
      continue;
    }
    carried[index] = true;
    if (!entry[index] || *entry[index] != *found) {
      entry[index] = *found;
      changed = true;
    }
  }
  if (changed) stored.changedAt = ++changes_;
  const bool lacksUserId = user.find("userId") == user.end();
  if (!lacksCached && !lacksUserId) return user;

  filled = user;
  for (std::size_t index = 0; index < kProfileKeyCount; ++index) {
    if (!carried[index] && entry[index]) filled[std::string(kProfileKeys[index])] = *entry[index];
  }
  if (lacksUserId) filled["userId"] = id;
  return filled;
}

}  // namespace quatrima
