/*
 * Checks a table that maps user ids to the app each user is running, through four operations: a
 * single report, a snapshot of many users, pruning, and the lookup that decides what a viewer is
 * shown. Each test passes the current time in, so ages are exact. An entry counts as stale from 90
 * seconds after its last update, and reports, pruning and lookup are each tested at that limit.
 */
#include <gtest/gtest.h>

#include "app/models/app_activity_table.h"

namespace quatrima {
namespace {

using nlohmann::json;
using namespace std::chrono;

const DateTime kNow = sys_days{year{2024} / 6 / 1} + hours{12};

// The start lies five minutes before the update, well past the 90 second limit, so a stored entry
// shows that age is counted from updatedAt.
json activity(std::string name, DateTime updatedAt) {
  return {{"appId", "game_1"},
          {"name", std::move(name)},
          {"kind", "game"},
          {"startedAt", formatIso8601Utc(updatedAt - minutes{5})},
          {"updatedAt", formatIso8601Utc(updatedAt)}};
}

TEST(AppActivityTable, AReportStoresAFreshActivityAndRemovesOnAnythingElse) {
  AppActivityTable table;
  receiveAppActivity(table, "u1", activity("Satranç", kNow - seconds{10}), kNow);
  // An empty user id stores nothing, so the size stays 1.
  receiveAppActivity(table, "", activity("Boş", kNow), kNow);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("u1").name, "Satranç");

  // An activity exactly 90 seconds old, a null and an object that doesn't parse each remove the
  // stored entry.
  for (const json& replacement : {activity("Eski", kNow - seconds{90}), json(nullptr), json{{"appId", "BAD"}}}) {
    SCOPED_TRACE(replacement.dump());
    // Stored anew each round, because the round before emptied the table.
    receiveAppActivity(table, "u1", activity("Satranç", kNow), kNow);
    receiveAppActivity(table, "u1", replacement, kNow);
    EXPECT_TRUE(table.empty());
  }
}

TEST(AppActivityTable, SnapshotReadsUserIdElseIdAndSkipsNonObjects) {
  AppActivityTable table{{"gone", *AppActivity::parse(activity("Eski", kNow), kNow)}};
  // userId wins over id, a null userId falls back to id, and the number 7 becomes the key "7".
  const json list = json::array({
      json{{"userId", "a"}, {"id", "conn-1"}, {"appActivity", activity("A", kNow)}},
      json{{"id", "b"}, {"appActivity", activity("B", kNow)}},
      json{{"userId", nullptr}, {"id", 7}, {"appActivity", activity("Seven", kNow)}},
      json{{"userId", "gone"}},  // reported without an activity: removed
      json("not an object"),
  });
  readAppActivitySnapshot(table, list, kNow);
  std::vector<std::string> names;
  for (const auto& [user, entry] : table) names.push_back(user + "=" + entry.name);
  // Relies on the table iterating in key order, where "7" sorts before the letters.
  EXPECT_EQ(names, (std::vector<std::string>{"7=Seven", "a=A", "b=B"}));

  readAppActivitySnapshot(table, json{{"userId", "x"}}, kNow);  // not a list
  EXPECT_EQ(table.size(), 3u);
}

TEST(AppActivityTable, ASnapshotKnownToReportNothingStillForgetsTheUsersItLists) {
  AppActivityTable table{{"gone", *AppActivity::parse(activity("Eski", kNow), kNow)},
                         {"elsewhere", *AppActivity::parse(activity("Başka", kNow), kNow)}};
  const json list = json::array({json{{"userId", "gone"}}, json{{"userId", "u2"}, {"appActivity", nullptr}}});
  // The final false says no activities are reported. Listed users are still removed, while
  // "elsewhere", not in the list, stays.
  readAppActivitySnapshot(table, json_read::View(list), kNow, false);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.contains("elsewhere"));
}

TEST(AppActivityTable, PruningDropsEntriesFromNinetySecondsOnAndReportsTheChange) {
  AppActivityTable table;
  receiveAppActivity(table, "old", activity("Old", kNow - seconds{85}), kNow);
  receiveAppActivity(table, "new", activity("New", kNow - seconds{10}), kNow);
  ASSERT_EQ(table.size(), 2u);

  // At 4.9 seconds on, "old" is 85 + 4.9 = 89.9 seconds old and stays; at 5 it reaches 90 and
  // goes. The repeated call finds nothing left to drop and returns false.
  EXPECT_FALSE(pruneStaleAppActivities(table, kNow + milliseconds{4900}));
  EXPECT_TRUE(pruneStaleAppActivities(table, kNow + seconds{5}));
  EXPECT_EQ(table.count("old"), 0u);
  EXPECT_FALSE(pruneStaleAppActivities(table, kNow + seconds{5}));
}

TEST(AppActivityTable, ActivityForAUserDependsOnConnectionSupportSharingAndFreshness) {
  AppActivityTable table;
  // Both entries are fresh and equally old, so at kNow only the viewer's state can hide one.
  receiveAppActivity(table, "me", activity("Benim", kNow - seconds{60}), kNow);
  receiveAppActivity(table, "friend", activity("Onun", kNow - seconds{60}), kNow);
  const AppActivityViewer online{.connected = true, .serverSupportsActivity = true, .ownUserId = "me",
                                 .shareOwnActivity = false, .ownPresence = "online"};
  struct Case {
    std::string name;
    AppActivityViewer viewer;
    std::string userId;
    DateTime at;
    bool shown;
  };
  // Changes a copy, so each case differs from the baseline only in what it sets.
  auto with = [&](auto change) {
    AppActivityViewer viewer = online;
    change(viewer);
    return viewer;
  };
  const std::vector<Case> cases = {
      {"friend", online, "friend", kNow, true},
      {"unknown user", online, "stranger", kNow, false},
      {"not connected", with([](auto& v) { v.connected = false; }), "friend", kNow, false},
      {"server without activities", with([](auto& v) { v.serverSupportsActivity = false; }), "friend", kNow, false},
      // Stale at once, before the next pruning pass.
      {"friend at 90 s", online, "friend", kNow + seconds{30}, false},
      {"own, sharing off", online, "me", kNow, false},
      {"own, sharing on", with([](auto& v) { v.shareOwnActivity = true; }), "me", kNow, true},
      {"own, sharing on, offline", with([](auto& v) { v.shareOwnActivity = true; v.ownPresence = "offline"; }),
       "me", kNow, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appActivityFor(table, c.userId, c.viewer, c.at).has_value(), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace quatrima
