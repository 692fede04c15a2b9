// The member list and the live roster as the client follows them.
#include "app/services/client/rooms/tournament_voice.h"
#include "tests/client_rooms/rooms_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The name repeats the user id, so a test can tell a name read from the roster ("u1") from one
// that the member list supplied ("Ayla").
json liveUser(const std::string& id, const std::string& userId, const std::string& channel, bool speaking = false) {
  return {{"id", id}, {"userId", userId}, {"name", userId}, {"channelId", channel}, {"speaking", speaking}};
}

class RoomRosterTest : public RoomsClientTest {
 protected:
  // The base SetUp must run first, since it signs the client in and installs the recording
  // neighbours. Calls recorded up to the end of the join are dropped, so a test can compare the
  // whole call list with what its own frames caused.
  void SetUp() override {
    RoomsClientTest::SetUp();
    joinRoom("ROOM1", 2);
    neighbours.calls.clear();
  }
};

TEST_F(RoomRosterTest, AMemberListedOnceWithTwoConnectionsShowsTwice) {
  receive({{"type", "roster"},
           {"users", json::array({liveUser("conn-1", "u1", "c2"), liveUser("conn-2", "u1", ""),
                                  liveUser("conn-3", "u2", "")})}});
  // The member list decides who is shown, the roster how often. u1 is listed once but has two
  // connections, giving two entries; u3 has none and gives one offline entry; u2 is live but
  // unlisted and drops out. That makes 2 + 1 = 3.
  receive({{"type", "memberList"},
           {"members", json::array({{{"userId", "u1"}, {"name", "Ayla"}, {"role", "admin"}},
                                    {{"userId", "u3"}, {"name", "Cem"}, {"online", false}}})}});

  const auto& users = state().users();
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].id, "conn-1");
  EXPECT_EQ(users[1].id, "conn-2");
  // The roster called this user "u1"; the listed name replaces it.
  EXPECT_EQ(users[0].name, "Ayla");
  EXPECT_TRUE(users[1].online);
  EXPECT_EQ(users[2].userId, "u3");
  EXPECT_FALSE(users[2].online);
  // Only the last call is compared, because the roster frame before it records calls of its own.
  EXPECT_EQ(neighbours.calls.back(), "voice.volumes");
}

TEST_F(RoomRosterTest, MemberListReadsUsersWhenMembersIsMissing) {
  receive({{"type", "memberList"}, {"users", json::array({{{"userId", "u1"}}, {{"userId", "u2"}}})}});
  EXPECT_EQ(state().users().size(), 2u);
  EXPECT_EQ(neighbours.calls, (Strings{"activity.snapshot", "voice.volumes"}));
}

TEST_F(RoomRosterTest, RosterKeepsItsSideFactsAndDrivesVoiceInOrder) {
  // The own connection and voice channel must be in the state before the roster arrives: the
  // speaking set is limited to c2, and the share of conn-me is recognised as the own one.
  update({.clientId = "conn-me", .voiceChannelId = "c2"});
  receive({{"type", "roster"},
           {"users", json::array({{{"id", "conn-1"}, {"userId", "u1"}, {"channelId", "c2"}, {"speaking", true}, {"appVersion", "5.0.80"}},
                                  {{"id", "conn-2"}, {"userId", "u2"}, {"channelId", "c1"}, {"speaking", true}, {"appVersion", ""}},
                                  liveUser("conn-me", "a", "c2")})},
           {"screenShares", json::array({liveUser("conn-1", "u1", "c2"), liveUser("conn-me", "a", "c2")})},
           {"hiddenVoicePeerIds", json::array({"conn-7", "", 9})},
           {"tournamentMembers", json::array({{{"userId", "u1"}, {"channelId", "c2"}, {"tournamentRole", "A"}}})}});

  RoomsModule& rooms = client->rooms();
  // A speaker in another voice channel does not light up.
  EXPECT_EQ(rooms.serverSpeakingIds(), (std::set<std::string>{"conn-1", "u1"}));
  // An empty version (conn-2) and an absent one (conn-me) both read as "unknown", so each
  // connection in the roster has an entry.
  EXPECT_EQ(rooms.peerAppVersions(),
            (std::map<std::string, std::string>{{"conn-1", "5.0.80"}, {"conn-2", "unknown"}, {"conn-me", "unknown"}}));
  ASSERT_EQ(rooms.remoteScreenShares().size(), 1u) << "the own share is left out";
  EXPECT_EQ(rooms.remoteScreenShares().begin()->first, "conn-1");
  // Of the three ids sent, the empty string is dropped and the number 9 is kept as the text "9".
  EXPECT_EQ(rooms.hiddenVoicePeerIds(), (std::set<std::string>{"conn-7", "9"}));
  EXPECT_EQ(state().users().size(), 3u);
  EXPECT_EQ(tournamentRoleForUser(state(), "c2", "u1"), "A");
  // The exact order counts here, and the 3 is the size of the user list handed to the notices.
  // Unlike a member list, a roster does not ask for the peer volumes.
  EXPECT_EQ(neighbours.calls,
            (Strings{"activity.snapshot", "notices.roster 3", "voice.speaking", "voice.followRoster"}));
}

// A busy room sends its whole roster for each change: the members that did not change stay the
// very same objects, so a screen comparing the lists sees only the changed one, and the app
// versions follow every roster whether or not they were read again.
TEST_F(RoomRosterTest, ARosterWithOneChangeSharesTheOtherMembersAndKeepsTheAppVersions) {
  // A mutedIndex of -1 mutes nobody. Only the last member gets lastVersion, so a roster can differ
  // from the one before in that single field, and a smaller count removes members from the end.
  const auto roster = [](int mutedIndex, const std::string& lastVersion, int members) {
    json users = json::array();
    for (int i = 0; i < members; ++i) {
      json user = liveUser("conn-" + std::to_string(i), "u" + std::to_string(i), "c1");
      user["muted"] = i == mutedIndex;
      user["appVersion"] = i == members - 1 ? lastVersion : "5.0.80";
      users.push_back(user);
    }
    return json{{"type", "roster"}, {"users", users}};
  };
  receive(roster(-1, "5.0.80", 70));
  // Held by value, so the earlier list is still there to compare with after the next roster has
  // replaced the one in the state.
  const ImmutableList<RoomUser> first = state().users();
  receive(roster(40, "5.0.80", 70));
  const ImmutableList<RoomUser> second = state().users();
  std::vector<std::size_t> replaced;
  second.forEachReplaced(first, [&](std::size_t index) { replaced.push_back(index); });
  EXPECT_EQ(replaced, std::vector<std::size_t>{40});
  EXPECT_TRUE(second[40].muted);
  // The addresses are compared, not the values: a member read again into an equal copy would pass
  // a value comparison.
  EXPECT_EQ(&second[69], &first[69]);
  EXPECT_EQ(client->rooms().peerAppVersions().at("conn-69"), "5.0.80");

  // Here only the version of conn-69 differs from the roster before.
  receive(roster(40, "5.0.83", 70));
  EXPECT_EQ(client->rooms().peerAppVersions().at("conn-69"), "5.0.83");
  EXPECT_EQ(state().users()[69].userId, "u69");
  receive(roster(40, "5.0.83", 69));
  EXPECT_EQ(client->rooms().peerAppVersions().size(), 69u) << "a connection that left loses its version";
  EXPECT_FALSE(state().users()[69].online) << "a member who left stays, offline, in their place";
  // An identical roster follows, so the versions must come through even when no member has
  // changed.
  receive(roster(40, "5.0.83", 69));
  EXPECT_EQ(client->rooms().peerAppVersions().size(), 69u);
}

TEST_F(RoomRosterTest, RosterEndsATournamentTalkTheUserMayNoLongerLead) {
  receive({{"type", "channels"}, {"channels", json::array({{{"id", "t1"}, {"kind", "tournament"}}, {{"id", "c1"}}})}});
  // The target is put straight into the state, so no talk request goes through the client first.
  // The channels frame above has already made t1 a tournament channel.
  update({.tournamentTalkTarget = "A", .voiceChannelId = "t1"});
  const json manager = {{"userId", "a"}, {"channelId", "t1"}, {"tournamentRole", "management"}};
  const json player = {{"userId", "a"}, {"channelId", "t1"}, {"tournamentRole", "B"}};
  neighbours.calls.clear();
  clearSent();

  // The user list is empty in both rosters, which leaves the own tournament role as the only
  // difference between them: "management" keeps the target, "B" loses it.
  receive({{"type", "roster"}, {"users", json::array()}, {"tournamentMembers", json::array({manager})}});
  EXPECT_EQ(state().tournamentTalkTarget(), "A") << "a manager in a tournament channel keeps talking";
  EXPECT_EQ(neighbours.countStartingWith("voice.talkCleared"), 0u);

  receive({{"type", "roster"}, {"users", json::array()}, {"tournamentMembers", json::array({player})}});
  EXPECT_FALSE(state().tournamentTalkTarget().has_value());
  EXPECT_EQ(neighbours.countStartingWith("voice.talkCleared"), 1u);
  // sentOfType first waits for a marker to reach the server, so an empty result means that no
  // frame was sent, not that one is still on its way.
  EXPECT_TRUE(sentOfType("tournamentTalk").empty()) << "no longer a manager: nothing to tell the server";
}

TEST_F(RoomRosterTest, AManagerClearingTheTalkTellsTheServer) {
  receive({{"type", "channels"}, {"channels", json::array({{{"id", "t1"}, {"kind", "tournament"}}})}});
  // A referee counts as a manager here too: clearing the target sends a frame, unlike the roster
  // case above, where the role was already lost.
  update({.tournamentMembers = std::vector<TournamentMember>{{.userId = "a", .channelId = "t1", .tournamentRole = "referee"}},
          .tournamentTalkTarget = "all",
          .voiceChannelId = "t1"});
  clearSent();
  client->rooms().clearTournamentTalkKeys();
  EXPECT_FALSE(state().tournamentTalkTarget().has_value());
  // Exactly one frame is expected, and its target is an explicit null, not a missing field.
  EXPECT_EQ(sentOfType("tournamentTalk"), (std::vector<json>{json{{"type", "tournamentTalk"}, {"target", nullptr}}}));
}

// Without a tournament entry, the signed-in user "a" gets "management" as room owner or admin. The
// room role says nothing about others, so u5 stays "unassigned" even when the owner asks. A
// missing channel or an empty user id also gives "unassigned", while an entry such as u1's applies
// whatever the room role is.
TEST_F(RoomRosterTest, TournamentRolesFallBackToManagementForOwnersOnly) {
  const struct {
    std::string roomRole;
    std::optional<std::string> channel;
    std::optional<std::string> user;
    std::string role;
  } cases[] = {
      {"owner", "t1", "a", "management"}, {"admin", "t1", "a", "management"}, {"member", "t1", "a", "unassigned"},
      {"owner", "t1", "u5", "unassigned"}, {"owner", std::nullopt, "a", "unassigned"}, {"owner", "t1", "", "unassigned"},
      {"member", "t1", "u1", "referee"},
  };
  update({.tournamentMembers = std::vector<TournamentMember>{{.userId = "u1", .channelId = "t1", .tournamentRole = "referee"}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roomRole + " " + c.channel.value_or("-") + " " + c.user.value_or("-"));
    // Only the room role changes between cases; the member entry set before the loop stays in
    // place.
    update({.roomRole = c.roomRole});
    EXPECT_EQ(tournamentRoleForUser(state(), c.channel, c.user), c.role);
  }
}

}  // namespace
}  // namespace quatrima
