/*
 * Checks how a voice channel's roster is compared with the names known before. One function
 * returns the new names and at most one announcement of a join or leave; the other tells whether
 * two rosters have the same voice members. The tests feed the names from one call into the next.
 * Throughout, "voice" is the watched channel and "me" the own connection.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/services/app_sounds/voice_roster_change.h"

namespace quatrima {
namespace {

// Builds a roster entry that is in the watched channel unless told otherwise; std::nullopt means
// in no channel.
RoomUser member(std::string id, std::string name, std::optional<std::string> channel = "voice") {
  RoomUser user;
  user.id = std::move(id);
  user.name = std::move(name);
  user.channelId = std::move(channel);
  return user;
}

TEST(VoiceRosterChange, AnnouncesOneJoinOrLeaveAfterTheFirstRoster) {
  // The names known before most of the cases, own connection included.
  const VoiceRosterNames settled{{"me", "Ben"}, {"c1", "Ayşe"}, {"c2", "Mehmet"}};
  struct Case {
    std::string name;
    VoiceRosterNames previous;
    std::vector<RoomUser> users;
    std::optional<VoiceRosterAnnouncement> announcement;
  };
  // An empty previous roster announces nobody, however many members it brings. In the case where a
  // join wins, c1 and c2 are gone and c4 and c3 are new: only c4 is announced, being first in the
  // list though not the lowest id.
  const std::vector<Case> cases = {
      {"first roster after joining", {},
       {member("me", "Ben"), member("c1", "Ayşe")}, std::nullopt},
      {"nothing changed", settled,
       {member("me", "Ben"), member("c1", "Ayşe"), member("c2", "Mehmet")}, std::nullopt},
      {"one joined", settled,
       {member("me", "Ben"), member("c1", "Ayşe"), member("c2", "Mehmet"), member("c3", "Zeynep")},
       VoiceRosterAnnouncement{"Zeynep sese katıldı.", true}},
      {"one left", settled, {member("me", "Ben"), member("c2", "Mehmet")},
       VoiceRosterAnnouncement{"Ayşe sesten ayrıldı.", false}},
      {"a join wins over a leave", settled,
       {member("me", "Ben"), member("c4", "Deniz"), member("c3", "Zeynep")},
       VoiceRosterAnnouncement{"Deniz sese katıldı.", true}},
      {"a member in another channel is not in voice", settled,
       {member("me", "Ben"), member("c1", "Ayşe"), member("c2", "Mehmet", "other"), member("c5", "Ece", std::nullopt)},
       VoiceRosterAnnouncement{"Mehmet sesten ayrıldı.", false}},
      // The own connection appearing or vanishing is never announced.
      {"own connection", {{"c1", "Ayşe"}}, {member("me", "Ben"), member("c1", "Ayşe")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto change = voiceRosterChange(c.previous, c.users, "voice", "me");
    EXPECT_EQ(change.announcement, c.announcement);
  }
}

TEST(VoiceRosterChange, KeepsTheVoiceMembersInRosterOrderAndForgetsThemOutsideVoice) {
  // c2 appears twice and c9 sits in another channel, to show how repeated ids and outsiders are
  // treated.
  const std::vector<RoomUser> users{member("c2", "Mehmet"), member("c9", "Uzak", "other"), member("c1", "Ayşe"),
                                    member("c2", "Mehmet Ali")};
  const auto change = voiceRosterChange({}, users, "voice", "me");
  // The repeated c2 gives one entry, with the later name, listed ahead of c1; c9 is left out.
  EXPECT_EQ(change.names, (VoiceRosterNames{{"c2", "Mehmet Ali"}, {"c1", "Ayşe"}}));

  // With no channel of our own the names are emptied, and the two members known before are not
  // announced as leaving.
  const auto outside = voiceRosterChange(change.names, users, std::nullopt, "me");
  EXPECT_TRUE(outside.names.empty());
  EXPECT_FALSE(outside.announcement);
}

TEST(VoiceRosterChange, TellsARosterWithTheSameVoiceMembersFromAnyOther) {
  // The cases below pick members by index: 0 and 2 are in the voice channel, 1 is in another and 3
  // is in none.
  const ImmutableList<RoomUser> before(std::vector<RoomUser>{member("c1", "Ayşe"), member("c2", "Mehmet", "other"),
                                                             member("c3", "Zeynep"), member("c4", "Ece", std::nullopt)});
  // Edits a copy of one member and returns a new list, so `before` stays the same for every case.
  const auto changed = [&before](std::size_t index, const std::function<void(RoomUser&)>& change) {
    RoomUser user = before[index];
    change(user);
    return before.withReplaced(index, user);
  };
  // Muting and speaking do not count as a change, but a new name, id or channel does. An added
  // member gives false even from another channel, so false does not prove that the voice members
  // differ.
  const struct {
    const char* what;
    ImmutableList<RoomUser> users;
    bool same;
  } cases[] = {
      {"the very same list", before, true},
      {"a member outside voice mutes", changed(1, [](RoomUser& user) { user.muted = true; }), true},
      {"a member in voice speaks", changed(0, [](RoomUser& user) { user.speaking = true; }), true},
      {"equal members, other objects", ImmutableList<RoomUser>(before.toVector()), true},
      {"a member in voice is renamed", changed(2, [](RoomUser& user) { user.name = "Zeynep K."; }), false},
      {"a member joins voice", changed(3, [](RoomUser& user) { user.channelId = "voice"; }), false},
      {"a member leaves voice", changed(0, [](RoomUser& user) { user.channelId.reset(); }), false},
      {"a connection changes in its place", changed(2, [](RoomUser& user) { user.id = "c9"; }), false},
      {"one member more", before.withAppended(member("c5", "Deniz", "other")), false},
  };
  const VoiceRosterNames names = voiceRosterChange({}, before, "voice", "me").names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sameVoiceMembers(before, c.users, "voice"), c.same);
    // Where it tells the same, the names are the same.
    if (c.same) {
      // Only this direction is checked: a "same" answer must mean that recomputing the names would
      // change nothing.
      EXPECT_EQ(voiceRosterChange(names, c.users, "voice", "me").names, names);
    }
  }
}

}  // namespace
}  // namespace quatrima
