// The last known profile keys of every user the server described, so that a message that leaves
// some of them out still shows the user as last seen. Lives as long as the client; never cleared.
//
// Profile images sent inline ("data:" URLs) run to megabytes each, so those are kept only for the
// users asked about last, within kAvatarByteBound: the image of a user not asked about for a
// while is forgotten (a message that leaves it out then shows the user's letter), everything else
// is kept for every user.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/models/json_view.h"

namespace quatrima {

class ProfileCache {
 public:
  // The number of profile keys remembered per user.
  static constexpr std::size_t kProfileKeyCount = 15;
  // The most bytes of large profile images kept in all. The largest still image the profile
  // dialog sends is 1.5 MB (2 MB as a data URL): this keeps those of thirty users or more, the
  // people of an open room or conversation, and at least four of the largest animated ones a
  // server may allow (10 MiB, 14 MB as a data URL). The one asked about last is always kept.
  static constexpr std::size_t kAvatarByteBound = std::size_t{64} << 20;
  // A profile image value shorter than this (a stored image's server path, an empty text) is
  // small: it is kept like the other keys and not counted.
  static constexpr std::size_t kSmallAvatarBytes = 4096;

  ProfileCache() = default;
  // The use order points into the entries.
  ProfileCache(const ProfileCache&) = delete;
  ProfileCache& operator=(const ProfileCache&) = delete;

  // `user` with the profile keys it lacks filled from the cache, which it refreshes first with
  // the keys `user` has; a user without a "userId" key also gets one with the id it was found by.
  // A user without an id ("userId", "user_id" or "id") is returned as is.
  nlohmann::json withCachedProfile(const nlohmann::json& user);

  // The same without a copy where none is needed: `user` itself when it lacks nothing the cache
  // holds, else `filled`, which is then set to the filled copy. Readers of busy messages (a
  // roster of hundreds, a stream of chat messages) use this form.
  const nlohmann::json& withCachedProfile(const nlohmann::json& user, nlohmann::json& filled);

  // What withCachedProfile lends a user's object for the profile keys it lacks.
  class Fill final : public json_read::FillIn {
   public:
    json_read::View valueOf(std::string_view key) const override;

   private:
    friend class ProfileCache;
    const std::array<std::optional<nlohmann::json>, kProfileKeyCount>* cached_ = nullptr;
    std::optional<nlohmann::json> userId_;  // for a user without a "userId" key
  };

  // The same over a view, without copying: `user` itself when it lacks nothing the cache holds,
  // else `user` reading the keys it lacks from `fill` (which must outlive the view returned).
  json_read::View withCachedProfile(json_read::View user, Fill& fill);

  // What the cache needs of a user's own fields: its id's spellings and the profile keys it
  // carries, each with its last value. A reader that walks the user's fields anyway hands each
  // to take() and passes the result on, so the fields are walked once.
  class OwnFields {
   public:
    void take(std::string_view key, json_read::View value);

   private:
    friend class ProfileCache;
    // "userId", "user_id" and "id", in the order they are tried.
    std::array<json_read::View, 3> ids_;
    std::array<json_read::View, kProfileKeyCount> carried_;
    bool hasUserId_ = false;
  };
  // withCachedProfile of `user`, whose own fields `own` holds.
  json_read::View withCachedProfile(json_read::View user, const OwnFields& own, Fill& fill);

  std::size_t size() const { return entries_.size(); }
  // The bytes of the large profile images held, at most kAvatarByteBound unless the one image
  // asked about last is larger.
  std::size_t avatarBytes() const { return avatarBytes_; }

  // Where the cache stands for the user `user` describes: a value that changes whenever that
  // user's entry changes, and never comes back to an earlier value. A reader that kept what it
  // read from an unchanged object may reuse it while this stays the same.
  std::uint64_t changeStamp(const nlohmann::json& user) const;
  std::uint64_t changeStamp(json_read::View user) const;
  // The same for the user with id `userId` (as userIdOf gives it).
  std::uint64_t changeStampOf(const std::string& userId) const;
  // A value that changes whenever any entry changes: while it stays the same, so does every
  // user's change stamp.
  std::uint64_t changeCount() const noexcept { return changes_; }
  // Whether the change stamp of the user with id `userId` moved past `since`, a change count
  // this cache gave: while only a few entries changed since, without a look-up (a roster of
  // hundreds asks this of every kept member after one of them changed).
  bool changedSince(const std::string& userId, std::uint64_t since) const;
  // The id the cache knows `user` by ("userId", "user_id" or "id"); empty when it has none.
  static std::string userIdOf(json_read::View user);

 private:
  // The value of each profile key last seen for one user, in the order of the key table; empty
  // where the server never sent that key (a null sent is kept as null).
  struct Entry {
    std::array<std::optional<nlohmann::json>, kProfileKeyCount> values;
    // The change counter's value when this entry last changed.
    std::uint64_t changedAt = 0;
    // The bytes of the large profile images held; when there are any, the entry's place in
    // avatarUse_.
    std::size_t avatarBytes = 0;
    std::list<const std::string*>::iterator avatarUse;
  };
  struct Refreshed {
    Entry& entry;
    std::array<bool, kProfileKeyCount> carried{};
    bool lacksCached = false;
    bool lacksUserId = false;
  };
  // The id the cache knows the user by, from its own fields (through userIdOf when it has a
  // fill-in, whose keys count too).
  static std::string idOf(json_read::View user, const OwnFields& own);
  // Stores in the entry of `id` the profile keys the user carries (`own`); a value that did not
  // change (to the kind of number) is not copied.
  Refreshed refresh(const std::string& id, const OwnFields& own);
  // Counts the large profile images of the entry of `id` when its values changed, moves it to
  // the front of the use order, and forgets the images of the users asked about least recently
  // until the bytes held are within the bound again.
  void useAvatars(const std::string& id, Entry& entry, bool changed);
  void forgetAvatars(const std::string& id, Entry& entry);
  // Stamps the entry of `id` with the next change count, and remembers it among the last changes.
  void noteChange(const std::string& id, Entry& entry);

  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t changes_ = 0;
  // The ids (keys of entries_) of the last changes, the one of count c at c % kRecentChanges.
  static constexpr std::uint64_t kRecentChanges = 8;
  std::array<const std::string*, kRecentChanges> recentChanges_{};
  // The ids (keys of entries_) of the entries holding large profile images, the one asked about
  // last first.
  std::list<const std::string*> avatarUse_;
  std::size_t avatarBytes_ = 0;
};

}  // namespace quatrima
