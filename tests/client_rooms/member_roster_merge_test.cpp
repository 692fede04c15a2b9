// The member list joined with the live roster.
#include <gtest/gtest.h>

#include "app/models/member_roster_merge.h"

namespace quatrima {
namespace {

// A member as the server's list sends it. The values differ from those of connection() in name,
// role and platform, so a merged entry shows which side each field came from. An empty `id` stands
// for a member listed without a connection.
RoomUser member(std::string userId, std::string id = "") {
  RoomUser user;
  user.id = std::move(id);
  user.userId = std::move(userId);
  // Built from the field, since the parameter was moved from just above.
  user.name = "Üye " + user.userId;
  user.role = "admin";
  user.statusText = "burada";
  user.sendMessagesAllowed = false;
  user.manageChannelsAllowed = true;
  user.presenceStatus = "away";
  user.platform = "windows";
  return user;
}

// A live roster entry. `online` is false and `pttIdle` true on purpose: the merge has to yield the
// opposite of both, so a plain copy would be noticed.
RoomUser connection(std::string userId, std::string id, std::string voiceChannel) {
  RoomUser live;
  live.id = std::move(id);
  live.userId = std::move(userId);
  live.name = "eski ad";
  live.channelId = std::move(voiceChannel);
  live.voiceStartedAt = 1700;
  live.muted = true;
  live.deafened = true;
  live.speaking = true;
  live.pttIdle = true;
  live.online = false;
  live.role = "member";
  live.platform = "linux";
  return live;
}

TEST(MemberRosterMerge, AMemberWithTwoConnectionsBecomesTwoOnlineEntries) {
  RoomUser second = connection("u1", "conn-2", "");
  // connection() would leave an empty string here, which is still a value; reset() makes it a
  // connection in no voice channel.
  second.channelId.reset();
  second.platform.reset();
  // Another user's entry stands between u1's two, so the match cannot depend on neighbouring
  // entries, and the order conn-1, conn-2 must survive.
  const ImmutableList<RoomUser> roster = {connection("u1", "conn-1", "v1"), connection("u9", "conn-9", "v1"), second};

  const auto merged = mergeMemberListWithRoster({member("u1")}, roster);

  ASSERT_EQ(merged.size(), 2u) << "the roster's other user is not in the member list";
  EXPECT_EQ(merged[0].id, "conn-1");
  EXPECT_EQ(merged[0].channelId, "v1");
  EXPECT_EQ(merged[0].voiceStartedAt, 1700);
  EXPECT_TRUE(merged[0].muted && merged[0].deafened && merged[0].speaking);
  EXPECT_EQ(merged[0].platform, "linux");
  EXPECT_EQ(merged[1].id, "conn-2");
  EXPECT_FALSE(merged[1].channelId.has_value());
  EXPECT_EQ(merged[1].platform, "windows") << "a connection without a platform keeps the member's";
  for (const RoomUser& entry : merged) {
    EXPECT_TRUE(entry.online);
    EXPECT_FALSE(entry.pttIdle);
    // Identity, looks and permissions come from the member list, not the roster.
    EXPECT_EQ(entry.name, "Üye u1");
    EXPECT_EQ(entry.role, "admin");
    EXPECT_EQ(entry.presenceStatus, "away");
    EXPECT_FALSE(entry.sendMessagesAllowed);
    EXPECT_TRUE(entry.manageChannelsAllowed);
  }
}

// Three ways to stay unmerged: u1 already carries an id, u2's roster entry has an empty one, and
// u3 has no entry. The roster entry without a user id matches no member.
TEST(MemberRosterMerge, MembersWithAConnectionIdOrNoLiveConnectionStayAsSent) {
  const ImmutableList<RoomUser> roster = {connection("u1", "conn-1", "v1"), connection("u2", "", "v1"),
                                          connection("", "conn-x", "v1")};
  const std::vector<RoomUser> members = {member("u1", "own-conn"), member("u2"), member("u3")};
  EXPECT_EQ(mergeMemberListWithRoster(members, roster), members);
  EXPECT_TRUE(mergeMemberListWithRoster({}, roster).empty());
}

}  // namespace
}  // namespace quatrima
