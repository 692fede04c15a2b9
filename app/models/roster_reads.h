// The members the live roster described last, kept as read, so that a roster in which one
// member changed (someone mutes, speaks, comes or goes) reads only that member again. A busy
// room sends the whole roster of hundreds for each such change.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/models/json_view.h"
#include "app/models/profile_cache.h"
#include "app/models/room_user.h"

namespace quatrima {

class RosterReads {
 public:
  // The member `item` describes, filled from `profiles` (which it refreshes) as
  // RoomUser::fromJson(profiles.withCachedProfile(item)) would read it; valid until the next
  // read. The member kept for the same connection id is returned instead when its object was the
  // same (down to the kind of every number and the order of keys) and the cache has not changed
  // for that user since: reading it again would give the same member.
  const RoomUser& read(json_read::View item, ProfileCache& profiles);

  // Ends one roster: forgets the connections it did not list, so only the last roster is kept.
  void finishRoster();

  std::size_t size() const { return byConnection_.size(); }

 private:
  struct Kept {
    json_read::ValueRecord object;
    std::string profileId;  // what the profile cache knows the member by
    std::uint64_t profileStamp = 0;
    RoomUser user;
    std::uint64_t roster = 0;  // the last roster that listed it
  };
  std::unordered_map<std::string, Kept> byConnection_;
  std::uint64_t roster_ = 1;
  RoomUser unkept_;  // the last member read without a connection id
};

}  // namespace quatrima
