#include "app/models/roster_reads.h"

#include <iterator>

#include "app/models/json_read.h"

namespace quatrima {

const RoomUser& RosterReads::read(json_read::View item, ProfileCache& profiles) {
  const json_read::View idValue = json_read::firstPresent(item, {"id"});
  std::string connectionId = idValue ? json_read::textForm(idValue) : std::string();
  const auto kept = byConnection_.find(connectionId);
  // The same object names the same user, so the id read with it still holds.
  if (kept != byConnection_.end() && kept->second.object.sameAs(item) &&
      kept->second.profileStamp == profiles.changeStampOf(kept->second.profileId)) {
    kept->second.roster = roster_;
    return kept->second.user;
  }

  ProfileCache::Fill fill;
  RoomUser user = RoomUser::read(profiles.withCachedProfile(item, fill));
  // Only a member with a connection id is kept: nothing else tells two of them apart.
  if (connectionId.empty()) {
    unkept_ = std::move(user);
    return unkept_;
  }
  std::string profileId = ProfileCache::userIdOf(item);
  const std::uint64_t profileStamp = profiles.changeStampOf(profileId);
  Kept entry{json_read::ValueRecord(item), std::move(profileId), profileStamp, std::move(user), roster_};
  if (kept != byConnection_.end()) {
    kept->second = std::move(entry);
    return kept->second.user;
  }
  return byConnection_.emplace(std::move(connectionId), std::move(entry)).first->second.user;
}

void RosterReads::finishRoster() {
  for (auto kept = byConnection_.begin(); kept != byConnection_.end();) {
    kept = kept->second.roster == roster_ ? std::next(kept) : byConnection_.erase(kept);
  }
  ++roster_;
}

}  // namespace quatrima
