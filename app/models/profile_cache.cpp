/*
 * Remembers the last profile values seen for each user and lends them to user objects that lack
 * them. The withCachedProfile forms gather the user's own fields, find the id and call refresh,
 * which stores what the user carries before anything is lent. They then return the user untouched,
 * a filled copy, or a view reading through a Fill. The use list and the ring of recent changes
 * hold addresses of the map's keys; these survive a rehash, but erasing an entry would leave them
 * dangling.
 */
#include "app/models/profile_cache.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "app/models/json_read.h"

namespace quatrima {
namespace {

using json_read::View;

// The profile keys the cache remembers per user, in this order.
constexpr std::array<std::string_view, ProfileCache::kProfileKeyCount> kProfileKeys = {
    "name",          "username",     "displayName",   "display_name", "statusText",
    "status_text",   "avatarColor",  "avatar_color",  "avatarImage",  "avatar_image",
    "nameColor",     "name_color",   "presenceStatus", "presence_status", "profileHash"};

// For each key length, the profile keys of that length (bit i for kProfileKeys[i]): a user's
// field is compared only with the few keys as long as it, most fields with none.
constexpr std::size_t kLongestProfileKey = std::ranges::max(kProfileKeys, {}, &std::string_view::size).size();
// Example: a field of 10 characters is compared only with "statusText" (bit 4) and "name_color"
// (bit 11).
constexpr auto kProfileKeysByLength = [] {
  std::array<std::uint16_t, kLongestProfileKey + 1> masks{};
  for (std::size_t index = 0; index < kProfileKeys.size(); ++index) {
    masks[kProfileKeys[index].size()] |= static_cast<std::uint16_t>(1u << index);
  }
  return masks;
}();
static_assert(ProfileCache::kProfileKeyCount <= 16, "a key length's mask holds at most 16 keys");

// Where the profile image is kept, under both its spellings.
constexpr std::array<std::size_t, 2> kAvatarKeyIndexes = {8, 9};
static_assert(kProfileKeys[kAvatarKeyIndexes[0]] == "avatarImage" && kProfileKeys[kAvatarKeyIndexes[1]] == "avatar_image");

// The bytes of `value` when it is a large profile image, else 0.
std::size_t largeAvatarBytes(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_string()) return 0;
  const std::size_t bytes = value->get_ref<const std::string&>().size();
  // A value of exactly kSmallAvatarBytes already counts as large.
  return bytes < ProfileCache::kSmallAvatarBytes ? 0 : bytes;
}

std::optional<std::size_t> profileKeyIndex(std::string_view key) {
  if (key.size() > kLongestProfileKey) return std::nullopt;
  // Each round takes the lowest set bit and clears it. No profile key has length 0, so an empty
  // `key` finds an empty mask and front() is not called on it.
  for (unsigned mask = kProfileKeysByLength[key.size()]; mask != 0; mask &= mask - 1) {
    const auto index = static_cast<std::size_t>(std::countr_zero(mask));
    const std::string_view candidate = kProfileKeys[index];
    if (candidate.front() == key.front() && candidate == key) return index;
  }
  return std::nullopt;
}

}  // namespace

std::string ProfileCache::userIdOf(View user) {
  const View idValue = json_read::firstPresent(user, {"userId", "user_id", "id"});
  return idValue ? json_read::textForm(idValue) : std::string();
}

std::uint64_t ProfileCache::changeStamp(const nlohmann::json& user) const { return changeStampOf(userIdOf(View(user))); }

std::uint64_t ProfileCache::changeStamp(View user) const { return changeStampOf(userIdOf(user)); }

std::uint64_t ProfileCache::changeStampOf(const std::string& userId) const {
  const auto found = entries_.find(userId);
  // 0 means the user is unknown: a new entry is stamped at once, and the counter's first stamp is
  // 1.
  return found == entries_.end() ? 0 : found->second.changedAt;
}

void ProfileCache::OwnFields::take(std::string_view key, View value) {
  // Called for every field in order, so a repeated key ends with its last value.
  if (key == "userId") {
    // The key's presence is what counts: a user sent with a null "userId" is not given one, though
    // the id may come from another spelling.
    hasUserId_ = true;
    ids_[0] = value;
  } else if (key == "user_id") {
    ids_[1] = value;
  } else if (key == "id") {
    ids_[2] = value;
  }
  if (const auto index = profileKeyIndex(key)) carried_[*index] = value;
}

namespace {

ProfileCache::OwnFields ownFieldsOf(View user) {
  ProfileCache::OwnFields own;
  user.forEachField([&own](std::string_view key, View value) { own.take(key, value); });
  return own;
}

}  // namespace

std::string ProfileCache::idOf(View user, const OwnFields& own) {
  // What a fill-in lends counts for the id, as userIdOf reads it; the walk saw only own fields.
  if (user.hasFillIn()) return userIdOf(user);
  for (const View& id : own.ids_) {
    if (!id.isNull()) return json_read::textForm(id);
  }
  return {};
}

ProfileCache::Refreshed ProfileCache::refresh(const std::string& id, const OwnFields& own) {
  auto [where, added] = entries_.try_emplace(id);
  Refreshed result{where->second};
  const auto& carried = own.carried_;
  auto& entry = result.entry.values;
  // A new entry counts as changed even when the user carries no profile key, so that it gets a
  // stamp.
  bool changed = added;
  for (std::size_t index = 0; index < kProfileKeyCount; ++index) {
    if (!carried[index]) {
      result.lacksCached = result.lacksCached || entry[index].has_value();
      continue;
    }
    result.carried[index] = true;
    if (!entry[index] || !json_read::sameValue(View(*entry[index]), carried[index])) {
      entry[index] = carried[index].tree();
      changed = true;
    }
  }
  // Both calls keep or compare the key's address, so they need the map's own key; `id` is the
  // caller's string and may be gone after the call.
  if (changed) noteChange(where->first, result.entry);
  useAvatars(where->first, result.entry, changed);
  result.lacksUserId = !own.hasUserId_;
  return result;
}

void ProfileCache::useAvatars(const std::string& id, Entry& entry, bool changed) {
  if (changed) {
    std::size_t bytes = 0;
    for (const std::size_t index : kAvatarKeyIndexes) bytes += largeAvatarBytes(entry.values[index]);
    // An entry is in the use list exactly while its avatarBytes is above 0, and only then is its
    // avatarUse iterator valid.
    if (bytes > 0 && entry.avatarBytes == 0) entry.avatarUse = avatarUse_.insert(avatarUse_.begin(), &id);
    if (bytes == 0 && entry.avatarBytes > 0) avatarUse_.erase(entry.avatarUse);
    // The total includes the entry's old bytes, so subtracting them first cannot wrap: 10000 held
    // with an image going from 5000 to 6000 gives 11000.
    avatarBytes_ = avatarBytes_ - entry.avatarBytes + bytes;
    entry.avatarBytes = bytes;
  }
  if (entry.avatarBytes == 0) return;
  // Splicing moves the node without invalidating the stored iterator.
  avatarUse_.splice(avatarUse_.begin(), avatarUse_, entry.avatarUse);
  // The entry just asked about stays whole, so what it lends outlives this call.
  while (avatarBytes_ > kAvatarByteBound && avatarUse_.back() != &id) {
    // This refers to the map's key, not to the list node, so it stays valid when forgetAvatars
    // erases the node.
    const std::string& least = *avatarUse_.back();
    forgetAvatars(least, entries_.at(least));
  }
}

void ProfileCache::forgetAvatars(const std::string& id, Entry& entry) {
  for (const std::size_t index : kAvatarKeyIndexes) {
    // A small value under the other spelling is kept.
    if (largeAvatarBytes(entry.values[index]) > 0) entry.values[index].reset();
  }
  avatarUse_.erase(entry.avatarUse);
  avatarBytes_ -= entry.avatarBytes;
  entry.avatarBytes = 0;
  // Losing an image is a change too: the new stamp tells readers that kept the filled result to
  // read again.
  noteChange(id, entry);
}

void ProfileCache::noteChange(const std::string& id, Entry& entry) {
  entry.changedAt = ++changes_;
  // The ring overwrites the oldest: change 9 lands in slot 1, where change 1 was.
  recentChanges_[changes_ % kRecentChanges] = &id;
}

bool ProfileCache::changedSince(const std::string& userId, std::uint64_t since) const {
  if (since >= changes_) return false;
  // With 12 changes and `since` 4, changes 5 to 12 are all still in the ring; with `since` 3 one
  // is overwritten, so the user's stamp is looked up instead.
  if (changes_ - since > kRecentChanges) return changeStampOf(userId) > since;
  for (std::uint64_t change = since + 1; change <= changes_; ++change) {
    if (*recentChanges_[change % kRecentChanges] == userId) return true;
  }
  return false;
}

nlohmann::json ProfileCache::withCachedProfile(const nlohmann::json& user) {
  nlohmann::json filled;
  const nlohmann::json& result = withCachedProfile(user, filled);
  return &result == &filled ? std::move(filled) : user;
}

const nlohmann::json& ProfileCache::withCachedProfile(const nlohmann::json& user, nlohmann::json& filled) {
  const OwnFields own = ownFieldsOf(View(user));
  const std::string id = idOf(View(user), own);
  if (id.empty()) return user;
  const Refreshed refreshed = refresh(id, own);
  if (!refreshed.lacksCached && !refreshed.lacksUserId) return user;

  filled = user;
  for (std::size_t index = 0; index < kProfileKeyCount; ++index) {
    const auto& cached = refreshed.entry.values[index];
    // The user's own value wins, a null included; only keys it did not send are added.
    if (!refreshed.carried[index] && cached) filled[std::string(kProfileKeys[index])] = *cached;
  }
  if (refreshed.lacksUserId) filled["userId"] = id;
  return filled;
}

View ProfileCache::withCachedProfile(View user, Fill& fill) { return withCachedProfile(user, ownFieldsOf(user), fill); }

View ProfileCache::withCachedProfile(View user, const OwnFields& own, Fill& fill) {
  const std::string id = idOf(user, own);
  if (id.empty()) return user;
  const Refreshed refreshed = refresh(id, own);
  if (!refreshed.lacksCached && !refreshed.lacksUserId) return user;
  // This points at the live entry rather than a copy, so the cache must outlive the view, and a
  // later call for another user may forget a large image lent here.
  fill.cached_ = &refreshed.entry.values;
  // A Fill may be used again for the next user, so the previous user's id must go.
  fill.userId_.reset();
  if (refreshed.lacksUserId) fill.userId_ = id;
  return user.withFillIn(&fill);
}

View ProfileCache::Fill::valueOf(std::string_view key) const {
  // "userId" is not a profile key, so the table look-up below would not find it.
  if (key == "userId" && userId_) return View(*userId_);
  if (cached_ == nullptr) return {};
  const auto index = profileKeyIndex(key);
  if (!index || !(*cached_)[*index]) return {};
  return View(*(*cached_)[*index]);
}

}  // namespace quatrima
