/*
 * Keeps the table of users' activities up to date and answers what may be shown. Single reports
 * and list snapshots both end in receiveAppActivity, which stores or erases one entry. Entries age
 * without any event, so the lookup tests freshness again and pruning removes what has expired.
 */
#include "app/models/app_activity_table.h"

#include "app/models/json_read.h"

namespace quatrima {

void receiveAppActivity(AppActivityTable& table, std::string_view userId, const nlohmann::json& value, DateTime now) {
  if (userId.empty()) return;
  const std::optional<AppActivity> activity = AppActivity::parse(value, now);
  if (activity && activity->isFresh(now)) {
    table.insert_or_assign(std::string(userId), *activity);
  } else {
    table.erase(std::string(userId));
  }
}

void readAppActivitySnapshot(AppActivityTable& table, const nlohmann::json& list, DateTime now) {
  readAppActivitySnapshot(table, json_read::View(list), now);
}

void readAppActivitySnapshot(AppActivityTable& table, json_read::View list, DateTime now, bool someReported) {
  // A roster of hundreds comes with every presence change, and most members report nothing.
  if (!someReported && table.empty()) return;
  json_read::forEachObject(list, [&](json_read::View item) {
    const json_read::View activity = item["appActivity"];
    // A table without entries has none to forget.
    if (activity.isNull() && table.empty()) return;
    const std::string userId = json_read::readText(item, {"userId", "id"});
    // A null activity still goes on when the table has entries, because it erases that user's
    // entry. Users who are not in the list keep theirs.
    if (userId.empty()) return;
    // The common case needs no copy of the value.
    receiveAppActivity(table, userId, activity.isNull() ? nlohmann::json() : activity.tree(), now);
  });
}

void readAppActivitySnapshot(AppActivityTable& table, const std::function<json_read::View()>& list, DateTime now,
                             bool someReported) {
  // The test is repeated here because list() would otherwise run before the inner overload could
  // skip the work.
  if (!someReported && table.empty()) return;
  readAppActivitySnapshot(table, list(), now);
}

bool pruneStaleAppActivities(AppActivityTable& table, DateTime now) {
  return std::erase_if(table, [now](const auto& entry) { return !entry.second.isFresh(now); }) > 0;
}

std::optional<AppActivity> appActivityFor(const AppActivityTable& table, std::string_view userId,
                                          const AppActivityViewer& viewer, DateTime now) {
  if (!viewer.connected || !viewer.serverSupportsActivity) return std::nullopt;
  // An empty own id matches nobody, so the sharing rule applies only when a user is signed in.
  if (!viewer.ownUserId.empty() && userId == viewer.ownUserId &&
      (!viewer.shareOwnActivity || viewer.ownPresence == "offline")) {
    return std::nullopt;
  }
  const auto found = table.find(std::string(userId));
  // A stale entry is hidden but stays in the table until it is pruned or replaced.
  if (found == table.end() || !found->second.isFresh(now)) return std::nullopt;
  return found->second;
}

}  // namespace quatrima
