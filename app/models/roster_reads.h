// The members the live roster described last, kept as read, so that a roster in which one
// member changed (someone mutes, speaks, comes or goes) reads only that member again. A busy
// room sends the whole roster of hundreds for each such change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/models/json_view.h"
#include "app/models/profile_cache.h"
#include "app/models/room_user.h"

namespace quatrima {

class RosterReads {
 public:
  RosterReads() = default;
  // The entries point into each other's table: moved whole, never copied.
  RosterReads(RosterReads&&) = default;
  RosterReads& operator=(RosterReads&&) = default;
  RosterReads(const RosterReads&) = delete;
  RosterReads& operator=(const RosterReads&) = delete;

  // The member `item` describes, filled from `profiles` (which it refreshes) as
  // RoomUser::fromJson(profiles.withCachedProfile(item)) would read it. The very member kept for
  // the same connection id is returned instead when its object was the same (down to the kind of
  // every number and the order of keys) and the cache has not changed for that user since:
  // reading it again would give the same member, and lists built from both rosters then share
  // it. A member once returned is never changed. One reader reads with one cache.
  std::shared_ptr<const RoomUser> read(json_read::View item, ProfileCache& profiles);
  // The same for a member whose object is, byte for byte, the one the roster before listed at
  // `positionBefore` (a roster read as a repeat of the one before, see json_read::RepeatedList):
  // `object` is read only when no member of it was kept or the cache has changed for its user.
  // Only for a roster that repeats `lastFrame()`.
  std::shared_ptr<const RoomUser> readRepeated(std::size_t positionBefore,
                                               const std::function<json_read::View()>& object,
                                               ProfileCache& profiles);

  // Ends one roster: forgets the connections it did not list, so only the last roster is kept.
  // `frame` is the roster's serial as its frame was kept (0 when it was not).
  void finishRoster(std::uint64_t frame = 0);
  // The serial of the frame of the roster finished last, 0 when none was kept.
  std::uint64_t lastFrame() const { return lastFrame_; }

  // Whether the roster just finished may name other connections or app versions than the one
  // before: false only when it listed the same connections with the same "appVersion" (always
  // true after the first roster).
  bool appVersionsChanged() const { return appVersionsChanged_; }
  // Whether a member of the roster just finished carries an "appActivity" other than null.
  bool appActivityReported() const { return appActivityReported_; }

  std::size_t size() const { return byConnection_.size(); }

 private:
  struct Kept {
    json_read::ValueRecord object;
    std::string profileId;  // what the profile cache knows the member by
    // The cache's change count when the member was read, or last found to hold for its user:
    // the member holds while the user's entry has not changed since (ProfileCache::changedSince).
    std::uint64_t checkedAt = 0;
    std::shared_ptr<const RoomUser> user;
    std::string appVersion;  // as sent, for telling a changed version
    bool reportsActivity = false;  // the object carries an "appActivity" other than null
    std::uint64_t roster = 0;  // the last roster that listed it
    // Counts the objects read into the entry: a place in a roster holds the object the entry
    // held when it was listed there only while the count is the same (one connection id can be
    // listed twice, or come with another object in another place).
    std::uint64_t writes = 0;
  };
  using Entry = std::pair<const std::string, Kept>;
  // The entry the roster before listed at `position` when it is the one for `id`: rosters keep
  // their order, so this usually finds the member without hashing its id.
  Entry* atSamePlace(std::size_t position, std::string_view id) const;
  // Whether `item` is the object `kept` was read from and the cache still knows its user as then.
  static bool unchanged(Kept& kept, json_read::View item, const ProfileCache& profiles);
  // Whether the cache still knows `kept`'s user as when it was read.
  static bool profileUnchanged(Kept& kept, const ProfileCache& profiles);
  // `kept`'s member, listed in the roster being read.
  std::shared_ptr<const RoomUser> reuse(Entry* kept);
  void list(Entry* kept);

  std::unordered_map<std::string, Kept> byConnection_;
  // The entries of the last roster and of the one being read, in roster order (null for a
  // member without a connection id).
  std::vector<Entry*> lastOrder_;
  std::vector<Entry*> order_;
  // The entries' `writes` as each was listed in `lastOrder_` and `order_`.
  std::vector<std::uint64_t> lastOrderWrites_;
  std::vector<std::uint64_t> orderWrites_;
  std::uint64_t roster_ = 1;
  std::uint64_t lastFrame_ = 0;
  // The kept entries the roster being read listed so far: when it listed all, none is to forget.
  std::size_t listed_ = 0;
  bool versionsChanged_ = false;
  bool appVersionsChanged_ = true;
  bool activityReported_ = false;
  bool appActivityReported_ = true;
};

}  // namespace quatrima
