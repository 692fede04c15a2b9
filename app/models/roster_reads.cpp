/*
 * Reads a roster's members one by one and hands back the member of the roster before where nothing
 * about it changed. A call tries the matching place of the last roster, then the connection id,
 * and otherwise reads the object through the profile cache. The table owns the entries, the order
 * lists point into it, and a roster number stamps the entries seen. Members must come in roster
 * order, with finishRoster after the last.
 */
#include "app/models/roster_reads.h"

#include <iterator>

#include "app/models/json_read.h"

namespace quatrima {
namespace {

std::string appVersionOf(json_read::View item) {
  const json_read::View version = json_read::firstPresent(item, {"appVersion"});
  return version ? json_read::textForm(version) : std::string();
}

}  // namespace

RosterReads::Entry* RosterReads::atSamePlace(std::size_t position, std::string_view id) const {
  if (position >= lastOrder_.size() || lastOrder_[position] == nullptr) return nullptr;
  return lastOrder_[position]->first == id ? lastOrder_[position] : nullptr;
}

std::shared_ptr<const RoomUser> RosterReads::reuse(Entry* kept) {
  // The stamp makes an entry count once per roster: a connection id listed twice adds 1 to
  // listed_, which finishRoster compares with the table's size.
  if (kept->second.roster != roster_) ++listed_;
  kept->second.roster = roster_;
  activityReported_ = activityReported_ || kept->second.reportsActivity;
  list(kept);
  return kept->second.user;
}

void RosterReads::list(Entry* kept) {
  order_.push_back(kept);
  orderWrites_.push_back(kept != nullptr ? kept->second.writes : 0);
}

bool RosterReads::unchanged(Kept& kept, json_read::View item, const ProfileCache& profiles) {
  return kept.object.sameAs(item) && profileUnchanged(kept, profiles);
}

bool RosterReads::profileUnchanged(Kept& kept, const ProfileCache& profiles) {
  // Equal counts mean that no user changed. Otherwise this user is checked and the mark moves up,
  // say from 5 to 9, so the next check at count 9 ends here.
  if (kept.checkedAt == profiles.changeCount()) return true;
  if (profiles.changedSince(kept.profileId, kept.checkedAt)) return false;
  kept.checkedAt = profiles.changeCount();
  return true;
}

std::shared_ptr<const RoomUser> RosterReads::read(json_read::View item, ProfileCache& profiles) {
  const std::size_t position = order_.size();
  // Rosters keep their order: the member the roster before listed here is usually this one,
  // unchanged. The same object holds the same connection id, so that entry is its entry and the
  // id need not be read.
  Entry* const placed = position < lastOrder_.size() ? lastOrder_[position] : nullptr;
  if (placed != nullptr && unchanged(placed->second, item, profiles)) return reuse(placed);
  const json_read::View idValue = json_read::firstPresent(item, {"id"});
  Entry* kept = idValue.type() == json_read::View::Type::text ? atSamePlace(position, idValue.text()) : nullptr;
  std::string connectionId;
  if (kept == nullptr) {
    connectionId = idValue ? json_read::textForm(idValue) : std::string();
    const auto found = byConnection_.find(connectionId);
    if (found != byConnection_.end()) kept = &*found;
  }
  // The same object names the same user, so the id read with it still holds.
  if (kept != nullptr && kept != placed && unchanged(kept->second, item, profiles)) {
    return reuse(kept);
  }

  ProfileCache::Fill fill;
  auto user = std::make_shared<const RoomUser>(RoomUser::read(profiles.withCachedProfile(item, fill)));
  std::string appVersion = appVersionOf(item);
  const bool reportsActivity = !item["appActivity"].isNull();
  activityReported_ = activityReported_ || reportsActivity;
  // Only a member with a connection id is kept: nothing else tells two of them apart.
  if (kept == nullptr && connectionId.empty()) {
    versionsChanged_ = true;
    list(nullptr);
    return user;
  }
  std::string profileId = ProfileCache::userIdOf(item);
  if (kept == nullptr || kept->second.appVersion != appVersion) versionsChanged_ = true;
  // The change count is taken after withCachedProfile, which may itself refresh the cache; an
  // earlier count could make this very read look like a later change.
  Kept entry{json_read::ValueRecord(item), std::move(profileId), profiles.changeCount(), user,
             std::move(appVersion), reportsActivity, roster_};
  if (kept != nullptr) {
    // The old stamp and write count are used before the entry is overwritten. It is overwritten in
    // place because the order lists point at it.
    if (kept->second.roster != roster_) ++listed_;
    entry.writes = kept->second.writes + 1;
    kept->second = std::move(entry);
  } else {
    ++listed_;
    // Pointers to elements of an unordered_map survive a rehash, so the order lists stay valid as
    // the table grows.
    kept = &*byConnection_.emplace(std::move(connectionId), std::move(entry)).first;
  }
  list(kept);
  return user;
}

std::shared_ptr<const RoomUser> RosterReads::readRepeated(std::size_t positionBefore,
                                                        const std::function<json_read::View()>& object,
                                                        ProfileCache& profiles) {
  Entry* const kept = positionBefore < lastOrder_.size() ? lastOrder_[positionBefore] : nullptr;
  // If a new id was listed twice with different objects, its first place noted 0 writes and the
  // entry now has 1, so that place is read anew.
  if (kept != nullptr && kept->second.writes == lastOrderWrites_[positionBefore] &&
      profileUnchanged(kept->second, profiles)) {
    return reuse(kept);
  }
  return read(object(), profiles);
}

void RosterReads::finishRoster(std::uint64_t frame) {
  lastFrame_ = frame;
  // When the roster listed every entry, the sweep is skipped. With 300 entries and 299 listed, it
  // removes the one left over and marks the versions changed.
  const bool listedAll = listed_ == byConnection_.size();
  listed_ = 0;
  for (auto kept = byConnection_.begin(); !listedAll && kept != byConnection_.end();) {
    if (kept->second.roster == roster_) {
      ++kept;
    } else {
      versionsChanged_ = true;
      kept = byConnection_.erase(kept);
    }
  }
  // Every entry the roster listed is still there: only entries it did not list went.
  lastOrder_.swap(order_);
  // The list swapped out may point at entries just erased, so it is emptied without following its
  // pointers.
  order_.clear();
  lastOrderWrites_.swap(orderWrites_);
  orderWrites_.clear();
  appVersionsChanged_ = versionsChanged_;
  versionsChanged_ = false;
  appActivityReported_ = activityReported_;
  activityReported_ = false;
  // Comes after the sweep, which compares with the old number; the new one makes every entry count
  // as not yet listed.
  ++roster_;
}

}  // namespace quatrima
