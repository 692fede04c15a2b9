/*
 * Checks how the account, room and friend models are read from JSON, how a new room roster is
 * merged into the previous one, and which activity reports are accepted. The parsing tests hand
 * tables of JSON keys and member pointers, together with the model's parser, to shared helpers,
 * then cover precedence and odd types by hand. Defaults are compared with a default-constructed
 * object, so a changed default has to agree in both places. The merge tests build their members
 * through one helper and feed results back in as the previous list. Time checks share one fixed
 * instant instead of reading the clock.
 */
#include <gtest/gtest.h>

#include "app/models/account_session_info.h"
#include "app/models/account_warning_info.h"
#include "app/models/app_activity.h"
#include "app/models/channel_info.h"
#include "app/models/friend_info.h"
#include "app/models/quatrima_user.h"
#include "app/models/room_summary.h"
#include "app/models/room_user.h"
#include "app/models/tournament_member.h"
#include "app/models/user_suggestion.h"
#include "model_key_tables.h"

namespace quatrima {
namespace {

using nlohmann::json;
using namespace std::chrono;

// The same instant as the text "2024-03-05T10:00:00Z" used throughout these tests; the two have to
// change together.
const DateTime kSomeTime = sys_days{year{2024} / 3 / 5} + hours{10};

// ---- QuatrimaUser -------------------------------------------------------------------------

TEST(QuatrimaUser, ReadsEveryKeyIncludingTheSnakeCaseForms) {
  // "username" is listed twice because it fills its own field and also stands in for a missing
  // display name.
  expectTextKeys<QuatrimaUser>(
      {{"id", &QuatrimaUser::userId},
       {"username", &QuatrimaUser::username},
       {"displayName", &QuatrimaUser::displayName},
       {"display_name", &QuatrimaUser::displayName},
       {"username", &QuatrimaUser::displayName},
       {"statusText", &QuatrimaUser::statusText},
       {"status_text", &QuatrimaUser::statusText},
       {"avatarColor", &QuatrimaUser::avatarColor},
       {"avatar_color", &QuatrimaUser::avatarColor},
       {"avatarImage", &QuatrimaUser::avatarImage},
       {"avatar_image", &QuatrimaUser::avatarImage},
       {"nameColor", &QuatrimaUser::nameColor},
       {"name_color", &QuatrimaUser::nameColor},
       {"presenceStatus", &QuatrimaUser::presenceStatus},
       {"presence_status", &QuatrimaUser::presenceStatus},
       {"systemRole", &QuatrimaUser::systemRole},
       {"system_role", &QuatrimaUser::systemRole}},
      QuatrimaUser::fromJson);

  // With both spellings present the camel-case one wins; the snake-case time is read because it
  // stands alone.
  const auto user = QuatrimaUser::fromJson(
      {{"displayName", "Camel"}, {"display_name", "Snake"},
       {"last_seen_at", "2024-03-05T10:00:00Z"}});
  EXPECT_EQ(user.displayName, "Camel");
  EXPECT_EQ(user.lastSeenAt, kSomeTime);
}

TEST(QuatrimaUser, DefaultsFromAnEmptyOrMalformedObject) {
  // An array or a bare string is treated like an empty object: every field keeps its default and
  // nothing is thrown.
  for (const json& map : {json::object(), json::array({1}), json("user")}) {
    const auto user = QuatrimaUser::fromJson(map);
    EXPECT_EQ(user, QuatrimaUser{});
    EXPECT_EQ(user.avatarColor, "#55e7ff");
    EXPECT_EQ(user.nameColor, "#55e7ff");
    EXPECT_EQ(user.presenceStatus, "online");
    EXPECT_EQ(user.systemRole, "user");
    EXPECT_TRUE(user.showLastSeen);
    EXPECT_FALSE(user.lastSeenAt);
  }
}

TEST(QuatrimaUser, EitherSpellingOfShowLastSeenCanHideIt) {
  struct Case {
    json map;
    bool expected;
  };
  // Only a real JSON false hides the time, and one under either spelling is enough, even beside a
  // true. The text "false" and null do not count, so those rows stay visible.
  const Case cases[] = {
      {json::object(), true},
      {{{"showLastSeen", true}}, true},
      {{{"showLastSeen", false}}, false},
      {{{"show_last_seen", false}}, false},
      {{{"showLastSeen", true}, {"show_last_seen", false}}, false},
      {{{"showLastSeen", "false"}}, true},
      {{{"showLastSeen", nullptr}, {"show_last_seen", true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map.dump());
    EXPECT_EQ(QuatrimaUser::fromJson(c.map).showLastSeen, c.expected);
  }
}

TEST(QuatrimaUser, CopyWithReplacesLastSeenAndOptionallyPresence) {
  const auto user = QuatrimaUser::fromJson({{"id", "u1"}, {"presenceStatus", "online"}});
  // Leaving out the second argument keeps the presence; the user id is carried over as well.
  const auto hidden = user.copyWith(false);
  EXPECT_FALSE(hidden.showLastSeen);
  EXPECT_EQ(hidden.presenceStatus, "online");
  EXPECT_EQ(hidden.userId, "u1");
  EXPECT_EQ(user.copyWith(true, "offline").presenceStatus, "offline");
}

// ---- RoomUser -----------------------------------------------------------------------------

TEST(RoomUser, EmptyObjectGivesTheDefaults) {
  const auto member = RoomUser::fromJson(json::object());
  EXPECT_EQ(member.id, "");
  EXPECT_FALSE(member.online);
  EXPECT_EQ(member.role, "member");
  EXPECT_EQ(member.nameColor, "#55e7ff");
  EXPECT_EQ(member.avatarColor, "#55e7ff");
  EXPECT_EQ(member.presenceStatus, "online");
  EXPECT_FALSE(member.platform);
  EXPECT_FALSE(member.channelId);
  EXPECT_FALSE(member.voiceStartedAt);
  // Ordinary use is allowed by default, while the management and invisible-voice rights below
  // start as false. A missing key therefore grants no extra rights.
  EXPECT_TRUE(member.joinVoiceAllowed);
  EXPECT_TRUE(member.sendMessagesAllowed);
  EXPECT_TRUE(member.soundStageAllowed);
  for (bool flag : {member.muted, member.pttIdle, member.deafened, member.speaking,
                    member.manageMessagesAllowed, member.manageChannelsAllowed,
                    member.manageTimedMessagesAllowed, member.managePermissionsAllowed,
                    member.invisibleVoiceAllowed, member.invisibleVoiceEnabled}) {
    EXPECT_FALSE(flag);
  }
  EXPECT_EQ(member, RoomUser{});
}

TEST(RoomUser, ReadsEveryKey) {
  // The name has four possible keys, "username" among them, while the username itself can also
  // come from "accountName".
  expectTextKeys<RoomUser>({{"id", &RoomUser::id},
                            {"userId", &RoomUser::userId},
                            {"user_id", &RoomUser::userId},
                            {"name", &RoomUser::name},
                            {"displayName", &RoomUser::name},
                            {"display_name", &RoomUser::name},
                            {"username", &RoomUser::name},
                            {"username", &RoomUser::username},
                            {"accountName", &RoomUser::username},
                            {"role", &RoomUser::role},
                            {"nameColor", &RoomUser::nameColor},
                            {"name_color", &RoomUser::nameColor},
                            {"avatarColor", &RoomUser::avatarColor},
                            {"avatar_color", &RoomUser::avatarColor},
                            {"avatarImage", &RoomUser::avatarImage},
                            {"avatar_image", &RoomUser::avatarImage},
                            {"statusText", &RoomUser::statusText},
                            {"status_text", &RoomUser::statusText},
                            {"presenceStatus", &RoomUser::presenceStatus},
                            {"presence_status", &RoomUser::presenceStatus}},
                           RoomUser::fromJson);
  using U = RoomUser;
  // The last column is the flag's default, the same value the empty-object test above expects for
  // it.
  expectFlagKeys<RoomUser>({{"muted", &U::muted, false},
                            {"pttIdle", &U::pttIdle, false},
                            {"deafened", &U::deafened, false},
                            {"speaking", &U::speaking, false},
                            {"soundStageAllowed", &U::soundStageAllowed, true},
                            {"sendMessagesAllowed", &U::sendMessagesAllowed, true},
                            {"joinVoiceAllowed", &U::joinVoiceAllowed, true},
                            {"manageMessagesAllowed", &U::manageMessagesAllowed, false},
                            {"manageChannelsAllowed", &U::manageChannelsAllowed, false},
                            {"manageTimedMessagesAllowed", &U::manageTimedMessagesAllowed, false},
                            {"managePermissionsAllowed", &U::managePermissionsAllowed, false},
                            {"invisibleVoiceAllowed", &U::invisibleVoiceAllowed, false},
                            {"invisibleVoiceEnabled", &U::invisibleVoiceEnabled, false}},
                           RoomUser::fromJson);
  // A numeric channel id is turned into text, so 7 is stored as "7".
  const auto member =
      RoomUser::fromJson({{"channelId", 7}, {"last_seen_at", "2024-03-05T10:00:00Z"}});
  EXPECT_EQ(member.channelId, "7");
  EXPECT_EQ(member.lastSeenAt, kSomeTime);
}

TEST(RoomUser, OnlineFollowsTheKeyOrElseTheConnectionId) {
  // When the "online" key is present it decides alone, and null counts as false even with a
  // connection id. Only when the key is absent does a non-empty id mean online.
  EXPECT_FALSE(RoomUser::fromJson({{"id", "c1"}, {"online", false}}).online);
  EXPECT_FALSE(RoomUser::fromJson({{"id", "c1"}, {"online", nullptr}}).online);
  EXPECT_TRUE(RoomUser::fromJson({{"id", "c1"}}).online);
  EXPECT_TRUE(RoomUser::fromJson({{"online", true}}).online);
  EXPECT_FALSE(RoomUser::fromJson({{"id", ""}}).online);
}

TEST(RoomUser, PlatformIsTrimmedAndLowerCased) {
  // Tabs are trimmed as well as spaces. A value that is blank after trimming becomes no value at
  // all, not an empty string.
  EXPECT_EQ(RoomUser::fromJson({{"platform", "  LiNuX \t"}}).platform, "linux");
  EXPECT_EQ(RoomUser::fromJson({{"platform", "Windows"}}).platform, "windows");
  EXPECT_FALSE(RoomUser::fromJson({{"platform", "   "}}).platform);
  EXPECT_FALSE(RoomUser::fromJson({{"platform", nullptr}}).platform);
}

TEST(RoomUser, VoiceStartedAtMustBeANumber) {
  // Milliseconds since the epoch do not fit in 32 bits, hence the wide type. A fractional number
  // is cut off, not rounded: 1700000000123.9 gives 1700000000123.
  const std::int64_t startedMs = 1700000000123;
  EXPECT_EQ(RoomUser::fromJson({{"voiceStartedAt", startedMs}}).voiceStartedAt, startedMs);
  EXPECT_EQ(RoomUser::fromJson({{"voiceStartedAt", 1700000000123.9}}).voiceStartedAt, startedMs);
  EXPECT_FALSE(RoomUser::fromJson({{"voiceStartedAt", nullptr}}).voiceStartedAt);
  // Numeric text is refused with an exception here, whereas null just leaves the field empty.
  EXPECT_THROW(RoomUser::fromJson({{"voiceStartedAt", "1700000000123"}}), JsonTypeError);
}

// ---- mergeRoomMemberPresence --------------------------------------------------------------

RoomUser member(const std::string& userId, const std::string& connectionId) {
  // Fills both the live state that a merge has to clear and the permissions that it has to keep.
  // The two permissions are set opposite to their defaults, so an accidental reset would show. No
  // "online" key is given, so a non-empty connection id makes the member online.
  return RoomUser::fromJson({{"id", connectionId},
                             {"userId", userId},
                             {"name", "Name " + userId},
                             {"channelId", "voice"},
                             {"voiceStartedAt", 5},
                             {"speaking", true},
                             {"muted", true},
                             {"platform", "linux"},
                             {"manageMessagesAllowed", true},
                             {"sendMessagesAllowed", false},
                             {"lastSeenAt", "2024-03-05T10:00:00Z"}});
}

TEST(MergeRoomMemberPresence, KeepsGoneMembersOfflineInTheirPlace) {
  const RoomUser u1Old = member("u1", "c1");
  const RoomUser u2Old = member("u2", "c2");
  const RoomUser u1New = member("u1", "c9");
  const RoomUser u3New = member("u3", "c3");

  // The previous order leads: u1 stays at 0 with its new connection c9, the missing u2 stays at 1,
  // and the new u3 is appended at 2 although it comes first in the incoming list.
  const auto merged = mergeRoomMemberPresence({u1Old, u2Old}, {u3New, u1New});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], u1New);
  EXPECT_EQ(merged[2], u3New);

  const RoomUser& offline = merged[1];
  EXPECT_EQ(offline.userId, "u2");
  EXPECT_EQ(offline.name, "Name u2");
  // The id belongs to the connection and not to the account, so it is emptied while the user id
  // stays.
  EXPECT_EQ(offline.id, "");
  EXPECT_FALSE(offline.online);
  EXPECT_EQ(offline.presenceStatus, "offline");
  EXPECT_FALSE(offline.channelId);
  EXPECT_FALSE(offline.voiceStartedAt);
  EXPECT_FALSE(offline.platform);
  EXPECT_FALSE(offline.speaking);
  EXPECT_FALSE(offline.muted);
  EXPECT_TRUE(offline.manageMessagesAllowed);  // permissions and last-seen time stay
  EXPECT_FALSE(offline.sendMessagesAllowed);
  EXPECT_EQ(offline.lastSeenAt, kSomeTime);

  // A later roster without u2 keeps the offline entry where it was.
  const auto later = mergeRoomMemberPresence(merged, {u1New, u3New});
  // Merging an entry that is already offline has to change nothing, otherwise repeated roster
  // updates would slowly alter it.
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[1].userId, "u2");
  EXPECT_EQ(later[1], offline);
}

TEST(MergeRoomMemberPresence, EmptyPreviousTakesIncomingAsItCame) {
  const RoomUser anonymous = member("", "c0");
  const ImmutableList<RoomUser> incoming{anonymous, member("u1", "c1")};
  // With no previous list there is nothing to match against, so even the entry without a user id
  // survives. The next test shows such entries being dropped once a previous list exists.
  const auto merged = mergeRoomMemberPresence({}, incoming.toVector());
  EXPECT_EQ(merged, incoming);
}

TEST(MergeRoomMemberPresence, DropsEntriesWithoutUserIdAndRepeats) {
  const RoomUser u1First = member("u1", "c1");
  const RoomUser u1Second = member("u1", "c2");
  // On the previous side the nameless entry goes and the two u2 entries become one, now offline
  // because u2 is not incoming. On the incoming side the nameless entry goes and u1 with c2
  // replaces u1 with c1.
  const auto merged = mergeRoomMemberPresence(
      {member("", "x"), member("u2", "c5"), member("u2", "c6")},
      {u1First, member("", "c0"), u1Second});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].userId, "u2");
  EXPECT_FALSE(merged[0].online);
  EXPECT_EQ(merged[1], u1Second);  // the later entry of a repeated user wins
}

// A list made by the merge and the same users again in one order or another: told that the
// list lists each user once, the merge must give what it gives without being told, and share
// every member it took over unchanged with the list before.
TEST(MergeRoomMemberPresence, AListItMadeBeforeGivesTheSameResultWithoutIndexing) {
  std::vector<RoomUser> first;
  for (int i = 0; i < 70; ++i) first.push_back(member("u" + std::to_string(i), "c" + std::to_string(i)));
  // The previous list is deliberately not empty: an empty one would take the incoming members as
  // they came, without removing repeats. Coming out of a real merge, this list holds each user
  // once, which is what passing true below promises.
  const ImmutableList<RoomUser> before = mergeRoomMemberPresence(ImmutableList<RoomUser>{member("u0", "c0")}, first);
  struct Case {
    const char* what;
    std::vector<RoomUser> incoming;
  };
  std::vector<RoomUser> oneChanged = before.toVector();
  oneChanged[40].muted = false;
  std::vector<RoomUser> swapped = before.toVector();
  std::swap(swapped[3], swapped[50]);
  std::vector<RoomUser> oneLeft = before.toVector();
  // Drops u69, who then has to reappear offline in the last place.
  oneLeft.pop_back();
  std::vector<RoomUser> repeated = before.toVector();
  // Puts u6 in the place of u7, so u6 is listed twice and u7 is missing. The later u6 entry, with
  // c99, has to win, and u7 has to go offline.
  repeated[7] = member("u6", "c99");
  std::vector<RoomUser> withoutId = before.toVector();
  // An entry without a user id is dropped from the incoming side, so u9 counts as gone.
  withoutId[9].userId.clear();
  for (const Case& c : {Case{"one member changed", oneChanged}, Case{"two swapped", swapped},
                        Case{"one left", oneLeft}, Case{"a user twice", repeated}, Case{"one without id", withoutId}}) {
    const ImmutableList<RoomUser> incoming(c.incoming);
    // The flag speaks only for the previous list. The incoming one may still hold repeats or
    // missing ids, and the result has to equal that of the call without the flag.
    const auto told = mergeRoomMemberPresence(before, incoming, true);
    EXPECT_EQ(told, mergeRoomMemberPresence(before, incoming)) << c.what;
  }
  // Members taken over are the very incoming ones; chunks of unchanged members are shared.
  std::vector<std::shared_ptr<const RoomUser>> shared;
  // Reuses the existing member pointers, so unchanged entries are the very same objects. Copies in
  // a plain vector, as in the cases above, would be equal but would not share identity.
  for (std::size_t i = 0; i < before.size(); ++i) shared.push_back(before.sharedAt(i));
  shared[40] = std::make_shared<const RoomUser>(oneChanged[40]);
  const auto after = mergeRoomMemberPresence(before, ImmutableList<RoomUser>::ofShared(shared), true);
  std::vector<std::size_t> replaced;
  // Only index 40 got a new object, so it has to be the only one reported as different from the
  // list before.
  after.forEachReplaced(before, [&](std::size_t index) { replaced.push_back(index); });
  EXPECT_EQ(replaced, std::vector<std::size_t>{40});
  // Compares addresses, not values: the first member must be shared and not merely equal.
  EXPECT_EQ(&after[0], &before[0]);
  EXPECT_TRUE(mergeRoomMemberPresence(after, after, true).sameAs(after)) << "an unchanged roster keeps the very list";
}

// ---- RoomSummary, ChannelInfo, TournamentMember --------------------------------------------

TEST(RoomSummary, SnakeCaseKeysComeFirstForCountAndReason) {
  struct Case {
    json map;
    std::int64_t channelCount;
  };
  // The snake-case count wins, 3 over 5, unless it is null, in which case the camel-case one is
  // used. Whole-number text is converted, but the floating-point 7.0 is not taken as a count and
  // gives 0.
  const Case cases[] = {
      {{{"channel_count", 3}, {"channelCount", 5}}, 3},
      {{{"channelCount", "7"}}, 7},
      {{{"channelCount", 7.0}}, 0},
      {{{"channel_count", nullptr}, {"channelCount", 2}}, 2},
      {json::object(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map.dump());
    EXPECT_EQ(RoomSummary::fromJson(c.map).channelCount, c.channelCount);
  }
  const auto room = RoomSummary::fromJson(
      {{"id", "ABC1234"}, {"frozen_reason", "snake"}, {"frozenReason", "camel"}, {"frozen", true},
       {"archived", "true"}});
  EXPECT_EQ(room.frozenReason, "snake");
  EXPECT_TRUE(room.frozen);
  // The text "true" is not a JSON boolean, so the flag keeps its default of false.
  EXPECT_FALSE(room.archived);
  EXPECT_EQ(room.role, "member");
  EXPECT_EQ(RoomSummary::fromJson({{"frozenReason", "camel"}}).frozenReason, "camel");
}

TEST(ChannelInfo, ReadsKeysListsAndKind) {
  expectTextKeys<ChannelInfo>({{"id", &ChannelInfo::id},
                               {"name", &ChannelInfo::name},
                               {"ownerId", &ChannelInfo::ownerId},
                               {"owner_id", &ChannelInfo::ownerId},
                               {"tournamentTeamA", &ChannelInfo::tournamentTeamA},
                               {"tournamentTeamB", &ChannelInfo::tournamentTeamB},
                               {"tournamentScoreNote", &ChannelInfo::tournamentScoreNote}},
                              ChannelInfo::fromJson);
  const auto channel =
      ChannelInfo::fromJson({{"message_ttl_seconds", "3600"},
                             {"allowedUserIds", json::array({"u1", "", 5, nullptr})},
                             {"kind", "Tournament"},
                             {"tournamentScoreA", "2"},
                             {"tournamentScoreB", 3},
                             {"tournamentScoreVisible", true},
                             {"hidden", 1}});
  // Numeric text is accepted for the lifetime and the scores, just like a number.
  EXPECT_EQ(channel.messageTtlSeconds, 3600);
  // Empty and null entries are left out of the list, and the number 5 becomes the text "5".
  EXPECT_EQ(channel.allowedUserIds, (ImmutableList<std::string>{"u1", "5"}));
  // Kinds are matched with their case, so "Tournament" is unknown and falls back to "normal".
  EXPECT_EQ(channel.kind, "normal");
  EXPECT_EQ(channel.tournamentScoreA, 2);
  EXPECT_EQ(channel.tournamentScoreB, 3);
  EXPECT_TRUE(channel.tournamentScoreVisible);
  // The number 1 does not count as true; the flag needs a real boolean.
  EXPECT_FALSE(channel.hidden);
  EXPECT_EQ(ChannelInfo::fromJson({{"kind", "tournament"}}).kind, "tournament");
  // Here the camel-case key wins over the snake-case one, the reverse of the room's channel count.
  EXPECT_EQ(ChannelInfo::fromJson({{"messageTtlSeconds", 60}, {"message_ttl_seconds", 5}})
                .messageTtlSeconds,
            60);
  EXPECT_TRUE(ChannelInfo::fromJson({{"allowedUserIds", nullptr}}).allowedUserIds.empty());
  // Null means an empty list, but a single string is not taken as a list of one; it throws.
  EXPECT_THROW(ChannelInfo::fromJson({{"allowedUserIds", "u1"}}), JsonTypeError);
}

TEST(ChannelInfo, TeamDisplayNameFallsBackToTheSideName) {
  ChannelInfo channel;
  channel.tournamentTeamA = "  Kartallar ";
  channel.tournamentTeamB = " \t ";
  // The name is trimmed before use. One that is only white space counts as missing, so side B
  // falls back to its Turkish default, and a side other than A or B is returned unchanged.
  EXPECT_EQ(channel.teamDisplayName("A"), "Kartallar");
  EXPECT_EQ(channel.teamDisplayName("B"), "B Takımı");
  EXPECT_EQ(channel.teamDisplayName("all"), "all");
  EXPECT_EQ(ChannelInfo{}.teamDisplayName("A"), "A Takımı");
}

TEST(TournamentMember, ReadsKeysAndTellsOrganisers) {
  const auto member = TournamentMember::fromJson(
      {{"id", "c1"}, {"userId", "u1"}, {"name", "N"}, {"channelId", "ch"}, {"speaking", true}});
  EXPECT_EQ(member.userId, "u1");
  EXPECT_EQ(member.channelId, "ch");
  // No role was given, so the member starts as "unassigned", which does not count as an organiser.
  EXPECT_EQ(member.tournamentRole, "unassigned");
  EXPECT_TRUE(member.speaking);
  EXPECT_FALSE(member.muted);
  for (const char* role : {"management", "referee"}) {
    EXPECT_TRUE(TournamentMember::fromJson({{"tournamentRole", role}}).isManagement());
  }
  // Team sides are not organisers, and the capitalised "Management" shows that the role is
  // compared with its case.
  for (const char* role : {"A", "B", "unassigned", "Management"}) {
    EXPECT_FALSE(TournamentMember::fromJson({{"tournamentRole", role}}).isManagement());
  }
}

// ---- UserSuggestion, FriendInfo -----------------------------------------------------------

TEST(UserSuggestion, ReadsEveryKey) {
  // "username" fills both the username and, as a fallback, the name, so it needs two rows.
  expectTextKeys<UserSuggestion>({{"userId", &UserSuggestion::userId},
                                  {"id", &UserSuggestion::userId},
                                  {"username", &UserSuggestion::username},
                                  {"name", &UserSuggestion::name},
                                  {"displayName", &UserSuggestion::name},
                                  {"display_name", &UserSuggestion::name},
                                  {"username", &UserSuggestion::name},
                                  {"avatarColor", &UserSuggestion::avatarColor},
                                  {"avatar_color", &UserSuggestion::avatarColor},
                                  {"avatarImage", &UserSuggestion::avatarImage},
                                  {"avatar_image", &UserSuggestion::avatarImage},
                                  {"nameColor", &UserSuggestion::nameColor},
                                  {"name_color", &UserSuggestion::nameColor},
                                  {"statusText", &UserSuggestion::statusText},
                                  {"status_text", &UserSuggestion::statusText}},
                                 UserSuggestion::fromJson);
  // When both keys are present, "userId" takes precedence over the plain "id".
  EXPECT_EQ(UserSuggestion::fromJson({{"userId", "a"}, {"id", "b"}}).userId, "a");
  EXPECT_EQ(UserSuggestion::fromJson(json::object()), UserSuggestion{});
}

TEST(FriendInfo, ReadsEveryKey) {
  expectTextKeys<FriendInfo>({{"userId", &FriendInfo::userId},
                              {"id", &FriendInfo::userId},
                              {"name", &FriendInfo::name},
                              {"displayName", &FriendInfo::name},
                              {"display_name", &FriendInfo::name},
                              {"username", &FriendInfo::name},
                              {"username", &FriendInfo::username},
                              {"status", &FriendInfo::status},
                              {"avatarColor", &FriendInfo::avatarColor},
                              {"avatar_color", &FriendInfo::avatarColor},
                              {"avatarImage", &FriendInfo::avatarImage},
                              {"avatar_image", &FriendInfo::avatarImage},
                              {"nameColor", &FriendInfo::nameColor},
                              {"name_color", &FriendInfo::nameColor},
                              {"statusText", &FriendInfo::statusText},
                              {"status_text", &FriendInfo::statusText}},
                             FriendInfo::fromJson);
  // These flags default to false, so a friend without them is offline and has no open request in
  // either direction.
  expectFlagKeys<FriendInfo>({{"online", &FriendInfo::online, false},
                              {"incoming", &FriendInfo::incoming, false},
                              {"outgoing", &FriendInfo::outgoing, false}},
                             FriendInfo::fromJson);
  EXPECT_EQ(FriendInfo::fromJson({{"last_seen_at", "2024-03-05T10:00:00Z"}}).lastSeenAt, kSomeTime);
  EXPECT_EQ(FriendInfo::fromJson(json::object()), FriendInfo{});
}

TEST(FriendInfo, AcceptedOnlyForConfirmedFriends) {
  struct Case {
    const char* status;
    bool incoming;
    bool outgoing;
    bool accepted;
  };
  // The status "accepted" settles it, even with both request flags set. An empty or "pending"
  // status counts as accepted only while neither flag is set, and "blocked" is not accepted even
  // without flags.
  const Case cases[] = {
      {"", false, false, true},          {"", true, false, false},
      {"", false, true, false},          {"accepted", true, true, true},
      {"blocked", false, false, false},  {"pending", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.incoming ? " incoming" : "") +
                 (c.outgoing ? " outgoing" : ""));
    // The fields are set directly, so this tests the rule alone, apart from JSON parsing.
    FriendInfo entry;
    entry.status = c.status;
    entry.incoming = c.incoming;
    entry.outgoing = c.outgoing;
    EXPECT_EQ(entry.accepted(), c.accepted);
  }
}

// ---- Account sessions and warnings --------------------------------------------------------

TEST(AccountSessionInfo, ReadsKeysWithTheUnknownDeviceDefault) {
  const auto session = AccountSessionInfo::fromJson(
      {{"id", "s1"}, {"ipAddress", "10.0.0.1"}, {"current", true},
       {"lastSeen", "2024-03-05T10:00:00Z"}});
  EXPECT_EQ(session.ipAddress, "10.0.0.1");
  // No device was given, so the Turkish text for an unknown device is used.
  EXPECT_EQ(session.deviceInfo, "Bilinmeyen cihaz");
  EXPECT_TRUE(session.current);
  EXPECT_EQ(session.lastSeen, kSomeTime);
  EXPECT_EQ(AccountSessionInfo::fromJson({{"deviceInfo", "Linux"}}).deviceInfo, "Linux");
  // A time that cannot be parsed leaves the field empty instead of throwing.
  EXPECT_FALSE(AccountSessionInfo::fromJson({{"lastSeen", "dün"}}).lastSeen);
}

TEST(AccountWarningInfo, ReadsKeys) {
  const auto warning = AccountWarningInfo::fromJson(
      {{"id", 9}, {"reason", "Spam"}, {"startsAt", "2024-03-05T10:00:00Z"}});
  // A numeric id is stored as text, as with the channel id of a room member.
  EXPECT_EQ(warning.id, "9");
  EXPECT_EQ(warning.reason, "Spam");
  EXPECT_EQ(warning.startsAt, kSomeTime);
  EXPECT_EQ(AccountWarningInfo::fromJson(json::object()), AccountWarningInfo{});
}

// ---- AppActivity --------------------------------------------------------------------------

json activity(const std::string& updatedAt, const std::string& startedAt = "2024-03-05T09:00:00Z") {
  // Builds a report that passes the checks when it is judged at the shared instant; the default
  // start lies one hour before it. Tests then vary one part at a time.
  return {{"appId", "cs2"}, {"name", "Counter-Strike 2"}, {"kind", "game"},
          {"startedAt", startedAt}, {"updatedAt", updatedAt}};
}

TEST(AppActivity, ParsesAValidReport) {
  // The current time is passed in, so the outcome does not depend on when the test runs.
  const auto parsed = AppActivity::parse(activity("2024-03-05T10:00:00Z"), kSomeTime);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name, "Counter-Strike 2");
  EXPECT_EQ(parsed->kind, "game");
  EXPECT_EQ(parsed->updatedAt, kSomeTime);
  EXPECT_EQ(parsed->label(), "Counter-Strike 2 oynuyor");
  // Works on a copy to change only the kind, which selects the Turkish verb: playing for a game,
  // using for an app.
  AppActivity app = *parsed;
  app.kind = "app";
  EXPECT_EQ(app.label(), "Counter-Strike 2 kullanıyor");
}

TEST(AppActivity, RejectsReportsThatFailACheck) {
  // Starts from a valid report and replaces one key, so a rejected row points to that key alone.
  auto with = [](const char* key, json value) {
    json report = activity("2024-03-05T10:00:00Z");
    report[key] = std::move(value);
    return report;
  };
  struct Case {
    const char* what;
    json report;
    bool accepted;
  };
  // An app id may have 32 characters and a name 80 UTF-16 units. The emoji takes two units, so 78
  // letters plus it make 80 and pass, while 79 plus it make 81 and fail; counting code points
  // would give 80 and let the second through.
  const Case cases[] = {
      {"not an object", json::array(), false},
      {"upper-case app id", with("appId", "CS2"), false},
      {"app id of 32", with("appId", std::string(32, 'a')), true},
      {"app id of 33", with("appId", std::string(33, 'a')), false},
      {"empty app id", with("appId", ""), false},
      {"name of 80", with("name", std::string(80, 'n')), true},
      {"name of 81", with("name", std::string(81, 'n')), false},
      {"80 units with emoji", with("name", std::string(78, 'n') + "😀"), true},
      {"81 units with emoji", with("name", std::string(79, 'n') + "😀"), false},
      {"empty name", with("name", ""), false},
      {"other kind", with("kind", "music"), false},
      {"missing started", with("startedAt", nullptr), false},
      {"unparsable updated", with("updatedAt", "soon"), false},
      {"started after updated", activity("2024-03-05T10:00:00Z", "2024-03-05T10:00:01Z"), false},
      {"updated 119 s ahead", activity("2024-03-05T10:01:59Z"), true},
      {"updated 180 s ahead", activity("2024-03-05T10:03:00Z"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reports are judged at a fixed time. One stamped 119 seconds ahead of it still passes and one
    // 180 seconds ahead does not, while a start even one second after the update is refused.
    EXPECT_EQ(AppActivity::parse(c.report, kSomeTime).has_value(), c.accepted);
  }
}

TEST(AppActivity, IsFreshForLessThanNinetyWholeSeconds) {
  const AppActivity report{"Editor", "app", kSomeTime};
  // The age is cut to whole seconds: 89.9 becomes 89 and is still fresh, while exactly 90 is not.
  EXPECT_TRUE(report.isFresh(kSomeTime + milliseconds(89'900)));
  EXPECT_FALSE(report.isFresh(kSomeTime + seconds(90)));
  // A report from 30 seconds in the future has a negative age and counts as fresh, in line with
  // the parser accepting times slightly ahead.
  EXPECT_TRUE(report.isFresh(kSomeTime - seconds(30)));
}

}  // namespace
}  // namespace quatrima
