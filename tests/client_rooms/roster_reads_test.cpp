// Members kept from the roster before must read exactly as a fresh read would.
#include <gtest/gtest.h>

#include "app/models/json_read.h"
#include "app/models/repeated_list.h"
#include "app/models/profile_cache.h"
#include "app/models/room_messages.h"
#include "app/models/roster_reads.h"

namespace quatrima {
namespace {

using nlohmann::json;

json rosterFrame(json users) { return {{"type", "roster"}, {"users", std::move(users)}}; }

json rosterEntry(const std::string& id, const std::string& userId, json extra = json::object()) {
  json user = {{"id", id}, {"userId", userId}, {"name", "Üye " + userId}, {"presenceStatus", "online"}};
  user.update(extra);
  return user;
}

// Feeds the same rosters, with the same other profile news in between, to a reader that keeps
// members and to one that reads all of them, and expects the same members after each.
class RosterReadsTest : public ::testing::Test {
 protected:
  // Also read in place from the parser's document, as the client reads a roster, whose members
  // are compared by their laid-out records.
  void expectSameAsFreshRead(const json& frame) {
    const auto kept = RosterMessage::fromJson(frame, keptProfiles, false, &reads).users;
    const auto fresh = RosterMessage::fromJson(frame, freshProfiles, false).users;
    EXPECT_EQ(kept, fresh) << frame.dump();
    const std::string text = frame.dump();
    json_read::ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    const RosterMessage inPlace = RosterMessage::read(parsed.root(), inPlaceProfiles, false, &inPlaceReads);
    EXPECT_EQ(inPlace.users, fresh) << text;
    // And as the dispatcher hands a roster over: where it can, as a repeat of the frame before.
    json_read::ParsedJson reduced;
    const std::optional<json_read::ListRepeat> repeat = repeatedList.readRepeat(text, reduced);
    if (!repeat) {
      ASSERT_TRUE(reduced.read(text));
      repeatedList.keep(text);
    }
    json_read::ListFrame listFrame(reduced.root(), repeat, repeatedList);
    const RosterMessage repeated = RosterMessage::read(listFrame, repeatedProfiles, false, repeatedReads);
    EXPECT_EQ(repeated.users, fresh) << text;
    EXPECT_EQ(repeated.usersAsSent().size(), frame["users"].size());
    EXPECT_EQ(repeated.appActivityReported, inPlace.appActivityReported);
    EXPECT_EQ(repeated.appVersionsKept, inPlace.appVersionsKept);
    EXPECT_EQ(repeated.appVersions, inPlace.appVersions);
    repeats += repeat.has_value();
  }
  // A message other than the roster (a chat message, a member list) telling the cache of `user`.
  void profileNews(const json& user) {
    keptProfiles.withCachedProfile(user);
    freshProfiles.withCachedProfile(user);
    inPlaceProfiles.withCachedProfile(user);
    repeatedProfiles.withCachedProfile(user);
  }

  ProfileCache keptProfiles;
  ProfileCache freshProfiles;
  ProfileCache inPlaceProfiles;
  ProfileCache repeatedProfiles;
  RosterReads reads;
  RosterReads inPlaceReads;
  RosterReads repeatedReads;
  json_read::RepeatedList repeatedList{"users"};
  int repeats = 0;
};

TEST_F(RosterReadsTest, KeptMembersReadAsAFreshReadWould) {
  const json ayla = rosterEntry("conn-1", "u1");
  const json cem = rosterEntry("conn-2", "u2", {{"channelId", "ses-1"}});
  expectSameAsFreshRead(rosterFrame({ayla, cem}));
  expectSameAsFreshRead(rosterFrame({ayla, cem}));
  // One member mutes.
  expectSameAsFreshRead(rosterFrame({ayla, rosterEntry("conn-2", "u2", {{"channelId", "ses-1"}, {"muted", true}})}));
  // A member that comes back after a roster without it.
  expectSameAsFreshRead(rosterFrame({ayla}));
  expectSameAsFreshRead(rosterFrame({ayla, cem}));
  EXPECT_EQ(reads.size(), 2u) << "only the last roster's connections are kept";
  EXPECT_EQ(repeats, 4) << "every roster after the first repeats the one before";
  // A reader that starts afresh (another room) has no member of the frame before: it reads the
  // repeat whole.
  repeatedReads = RosterReads();
  expectSameAsFreshRead(rosterFrame({ayla, cem, rosterEntry("conn-3", "u3")}));
  EXPECT_EQ(repeatedReads.size(), 3u);
}

TEST_F(RosterReadsTest, AProfileChangeFromElsewhereIsSeenByAnUnchangedMember) {
  // The roster leaves the name out, so it comes from the cache, which another message changes.
  const json bare = {{"id", "conn-1"}, {"userId", "u1"}};
  profileNews({{"userId", "u1"}, {"name", "Ayla"}});
  expectSameAsFreshRead(rosterFrame({bare}));
  profileNews({{"userId", "u1"}, {"name", "Ayla Yılmaz"}, {"avatarColor", "#112233"}});
  expectSameAsFreshRead(rosterFrame({bare}));
  EXPECT_EQ(RosterMessage::fromJson(rosterFrame({bare}), keptProfiles, false, &reads).users.toVector().at(0).name, "Ayla Yılmaz");
}

TEST_F(RosterReadsTest, TellsWhetherAMemberOfTheRosterReportsAnActivity) {
  const json playing = rosterEntry("conn-2", "u2", {{"appActivity", {{"appId", "game_1"}}}});
  const struct {
    const char* what;
    json users;
    bool reported;
  } rosters[] = {
      {"nobody reports one", json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-2", "u2")}), false},
      {"one member does", json::array({rosterEntry("conn-1", "u1"), playing}), true},
      {"the same member, unchanged", json::array({rosterEntry("conn-1", "u1"), playing}), true},
      {"the other member changes", json::array({rosterEntry("conn-1", "u1", {{"muted", true}}), playing}), true},
      {"a null activity", json::array({rosterEntry("conn-2", "u2", {{"appActivity", nullptr}})}), false},
      {"a member without a connection id", json::array({json{{"userId", "u3"}, {"appActivity", json::object()}}}), true},
  };
  for (const auto& roster : rosters) {
    SCOPED_TRACE(roster.what);
    const std::string text = rosterFrame(roster.users).dump();
    json_read::ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    EXPECT_EQ(RosterMessage::read(parsed.root(), inPlaceProfiles, false, &inPlaceReads).appActivityReported,
              roster.reported);
  }
}

TEST_F(RosterReadsTest, EdgeCasesReadAsAFreshReadWould) {
  const struct {
    const char* what;
    json first;
    json second;
  } cases[] = {
      {"a user with two connections that differ",
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-2", "u1", {{"presenceStatus", "away"}})}),
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-2", "u1", {{"presenceStatus", "away"}})})},
      {"a whole number that becomes a real of the same value",
       json::array({rosterEntry("conn-1", "u1", {{"statusText", 1}})}),
       json::array({rosterEntry("conn-1", "u1", {{"statusText", 1.0}})})},
      {"zero that becomes negative zero",
       json::array({rosterEntry("conn-1", "u1", {{"statusText", 0.0}})}),
       json::array({rosterEntry("conn-1", "u1", {{"statusText", -0.0}})})},
      {"members without a connection id",
       json::array({json{{"userId", "u1"}, {"name", "A"}}, json{{"userId", "u2"}}}),
       json::array({json{{"userId", "u2"}}, json{{"userId", "u1"}, {"name", "B"}}})},
      {"one connection id listed twice",
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-1", "u2")}),
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-1", "u2")})},
      {"a connection id that moves to another user",
       json::array({rosterEntry("conn-1", "u1")}),
       json::array({rosterEntry("conn-1", "u2")})},
      {"two members that change places",
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-2", "u2")}),
       json::array({rosterEntry("conn-2", "u2"), rosterEntry("conn-1", "u1")})},
      {"a member that takes the connection id of an unchanged one after it",
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-2", "u2"), rosterEntry("conn-3", "u3")}),
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-3", "u9"), rosterEntry("conn-3", "u3")})},
      {"a member whose connection id changes in its place",
       json::array({rosterEntry("conn-1", "u1"), rosterEntry("conn-2", "u2")}),
       json::array({rosterEntry("conn-3", "u1"), rosterEntry("conn-2", "u2")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameAsFreshRead(rosterFrame(c.first));
    expectSameAsFreshRead(rosterFrame(c.second));
    expectSameAsFreshRead(rosterFrame(c.first));
  }
}

}  // namespace
}  // namespace quatrima
