// The home area's rules: the layout's breakpoints, what the screen asks for at start, the room
// cards' accents, which rooms each list shows, the hover rule, the pending panel's filter and
// row looks, and which rows a list change touches.
#include <gtest/gtest.h>

#include "app/screens/home/logic/home_layout.h"
#include "app/screens/home/logic/pending_rules.h"
#include "app/screens/home/logic/room_rules.h"
#include "app/screens/home/logic/row_changes.h"

namespace quatrima::home {
namespace {

// The sizes sit one pixel either side of each edge, at widths 600, 960 and 1200 and height 520, so
// a `<` turned into `<=` fails here.
TEST(HomeLayoutRules, BreakpointsFallOnTheirEdges) {
  struct Case {
    int width;
    int height;
    HomeLayout layout;
  };
  // The first flag is set below width 600 or below height 520, the second below width 960, the
  // third below width 1200. So 1280x519 gives {true, false, false}: the low height sets the first
  // flag and leaves the others to the width.
  const Case cases[] = {
      {599, 800, {true, true, true}},    {600, 800, {false, true, true}},   {600, 519, {true, true, true}},
      {600, 520, {false, true, true}},   {959, 700, {false, true, true}},   {960, 700, {false, false, true}},
      {1199, 820, {false, false, true}}, {1200, 820, {false, false, false}}, {1280, 519, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(chooseHomeLayout(c.width, c.height), c.layout);
  }
}

TEST(HomeLayoutRules, StartUpAsksForRoomsOnlyWhenNotEmbedded) {
  EXPECT_EQ(homeStartup(false), (HomeStartup{{"listRooms", "listFriends"}, true}));
  EXPECT_EQ(homeStartup(true), (HomeStartup{{"listFriends"}, false}));
  // Of the values tried only 1 selects tab 1; 2 and -1 fall back to tab 0 instead of naming a tab
  // that does not exist.
  for (const auto& [requested, tab] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}, {-1, 0}}) {
    EXPECT_EQ(initialHomeTab(requested), tab) << requested;
  }
}

// Frozen is decided before the role, so a frozen room's owner loses the owner's look. An admin
// shares the member's accent and differs only in the label. Roles match by exact case: "Owner" and
// the empty role both end up with the member's look.
TEST(RoomRules, AccentTableMarksFrozenRoomsWhateverTheRole) {
  struct Case {
    bool frozen;
    const char* role;
    RoomCardLook look;
  };
  const Case cases[] = {
      {true, "owner", {kAccentRed, "Donduruldu", RoomTileIcon::snowflake}},
      {true, "member", {kAccentRed, "Donduruldu", RoomTileIcon::snowflake}},
      {false, "owner", {0xFF74BAFF, "Kurucu", RoomTileIcon::speechBubbles}},
      {false, "admin", {0xFF55E7FF, "Yönetici", RoomTileIcon::speechBubbles}},
      {false, "member", {0xFF55E7FF, "Üye", RoomTileIcon::speechBubbles}},
      {false, "Owner", {0xFF55E7FF, "Üye", RoomTileIcon::speechBubbles}},
      {false, "", {0xFF55E7FF, "Üye", RoomTileIcon::speechBubbles}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.role) + (c.frozen ? " frozen" : ""));
    EXPECT_EQ(roomCardLook(c.frozen, c.role), c.look);
  }
  // The table names the constant, so it would follow a changed value unnoticed; this pins the
  // value itself.
  EXPECT_EQ(kAccentRed, 0xFFFF6178u);
  EXPECT_EQ(channelCountText(3), "3 kanal");
  EXPECT_EQ(sidebarArchiveText(2), "Arşiv (2)");
}

// Both functions return positions in the full list, not copies of rooms. Here A to D are 0 to 3,
// so the list shows 0 and 2 and the archive 1 and 3. Without the server's offer the archive is
// empty, yet archived rooms still stay out of the list.
TEST(RoomRules, ListsSplitOnTheArchiveFlagAndTheArchiveNeedsTheServersOffer) {
  const std::vector<RoomSummary> rooms = {
      {.id = "A", .frozen = true}, {.id = "B", .archived = true}, {.id = "C"}, {.id = "D", .archived = true}};
  EXPECT_EQ(listedRoomIndexes(rooms), (std::vector<std::size_t>{0, 2})) << "frozen rooms stay listed";
  EXPECT_EQ(archivedRoomIndexes(rooms, true), (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(archivedRoomIndexes(rooms, false).empty());
  EXPECT_TRUE(listedRoomIndexes(std::vector<RoomSummary>{{.id = "B", .archived = true}}).empty());
}

// A leave clears the hover only if it names the card now hovered. That one condition makes both
// event orders end on B.
TEST(RoomRules, HoverFollowsTheLastCardEnteredWhateverTheEventOrder) {
  // A to B, leave first: A's leave clears A, B's enter sets B.
  std::optional<std::string> hovered = hoverAfterEnter("A");
  hovered = hoverAfterLeave(hovered, "A");
  hovered = hoverAfterEnter("B");
  EXPECT_EQ(hovered, "B");
  // A to B, enter first: A's late leave must not clear B.
  hovered = hoverAfterEnter("A");
  hovered = hoverAfterEnter("B");
  hovered = hoverAfterLeave(hovered, "A");
  EXPECT_EQ(hovered, "B");
  EXPECT_EQ(hoverAfterLeave(hovered, "B"), std::nullopt);
}

// The request type and the id must both fit: a friend's panel compares the user id of
// `sendFriendMessage`, a channel's panel the channel id of `sendMessage`. An id that matches under
// the other type does not count, and a conversation with neither id set lists nothing, rather than
// everything.
TEST(PendingRules, APanelListsOnlyItsOwnConversationsMessages) {
  struct Case {
    PendingConversation conversation;
    const char* type;
    const char* userId;
    const char* channelId;
    bool listed;
  };
  const PendingConversation friendPanel{"u1", std::nullopt};
  const PendingConversation channelPanel{std::nullopt, "c1"};
  const Case cases[] = {
      {friendPanel, "sendFriendMessage", "u1", "", true},
      {friendPanel, "sendFriendMessage", "u2", "", false},
      {friendPanel, "sendMessage", "", "u1", false},  // a channel id equal to the friend's id
      {friendPanel, "sendMessage", "u1", "u1", false},
      {channelPanel, "sendMessage", "", "c1", true},
      {channelPanel, "sendMessage", "", "c2", false},
      {channelPanel, "sendFriendMessage", "c1", "c1", false},
      {{}, "sendFriendMessage", "u1", "c1", false},
      {{}, "sendMessage", "u1", "c1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.userId + "/" + c.channelId);
    EXPECT_EQ(belongsToConversation(c.conversation, c.type, c.userId, c.channelId), c.listed);
  }
}

// The look depends on the two flags, and sending is tested before failed. A failed row shows its
// own error as the label, while waiting and sending rows have fixed texts.
TEST(PendingRules, RowsLookAsTheOutboxHandlesThem) {
  const PendingMessageRow waiting{"m1", "Merhaba", false, false, ""};
  const PendingMessageRow sending{"m1", "Merhaba", false, true, ""};
  const PendingMessageRow failed{"m1", "Merhaba", true, false, "Sunucu onayı alınamadı. Metin cihazda korunuyor."};
  const PendingMessageRow failedResent{"m1", "Merhaba", true, true, "eski"};
  EXPECT_EQ(pendingRowLook(waiting), (PendingRowLook{PendingRowIcon::waiting, "Gönderim bekliyor", false, true}));
  EXPECT_EQ(pendingRowLook(sending), (PendingRowLook{PendingRowIcon::spinner, "Gönderiliyor…", false, false}));
  EXPECT_EQ(pendingRowLook(failed),
            (PendingRowLook{PendingRowIcon::failed, "Sunucu onayı alınamadı. Metin cihazda korunuyor.", true, true}));
  // Both flags are set here: a failed message being sent again shows the spinner, not its old
  // failure.
  EXPECT_EQ(pendingRowLook(failedResent).icon, PendingRowIcon::spinner);
}

// With the same keys in the same order the result holds the positions whose values differ: b going
// from 2 to 9 gives {1}. Once the keys differ, the flag is set and the positions stay empty, since
// old positions no longer name the same rows.
TEST(RowChangeRules, OnlyChangedEntriesAreShownAgainWhileTheKeysKeepTheirOrder) {
  using Entry = std::pair<std::string, int>;
  // The written return type keeps this a reference to the entry's own string; left to deduction,
  // the lambda would return a copy on each call.
  const auto key = [](const Entry& entry) -> const std::string& { return entry.first; };
  const std::vector<Entry> before = {{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_EQ(rowChanges(before, before, key), RowChanges{});
  EXPECT_EQ(rowChanges(before, {{"a", 1}, {"b", 9}, {"c", 3}}, key), (RowChanges{false, {1}}));
  // No value changed, but b and c swapped places, and that alone counts as a changed list.
  EXPECT_EQ(rowChanges(before, {{"a", 1}, {"c", 3}, {"b", 2}}, key), (RowChanges{true, {}}));
  EXPECT_EQ(rowChanges(before, {{"a", 1}, {"b", 2}}, key), (RowChanges{true, {}}));
}

}  // namespace
}  // namespace quatrima::home
