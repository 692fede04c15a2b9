// The activities of other users as the client keeps them: one fresh entry per user id, stored
// when a report arrives and dropped once it is 90 seconds old. These are the steps the client
// runs on its table; they take the time as an argument so each step is checked at any moment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/app_activity.h"
#include "app/models/date_time.h"
#include "app/models/json_view.h"

namespace quatrima {

// The same type as the client's `appActivities` field.
using AppActivityTable = std::map<std::string, AppActivity>;

// One user's report: a fresh, valid activity replaces the user's entry; anything else (no
// activity, a malformed or stale one) removes it. Nothing for an empty user id.
void receiveAppActivity(AppActivityTable& table, std::string_view userId, const nlohmann::json& value, DateTime now);

// The reports inside a friend, member or roster list: for every object of `list`, its
// "userId" (else "id") as text with its "appActivity" value. Non-objects are ignored, and a
// value that is not a list reads as an empty one. `someReported` false tells that no object of
// the list carries an "appActivity" other than null (the roster reader knows it of its members):
// with an empty table nothing is then read.
void readAppActivitySnapshot(AppActivityTable& table, const nlohmann::json& list, DateTime now);
void readAppActivitySnapshot(AppActivityTable& table, json_read::View list, DateTime now, bool someReported = true);
// The same with the list asked for only when it is read.
void readAppActivitySnapshot(AppActivityTable& table, const std::function<json_read::View()>& list, DateTime now,
                             bool someReported);

// Drops every entry that is no longer fresh; true when that changed the number of entries.
bool pruneStaleAppActivities(AppActivityTable& table, DateTime now);

// What the client knows beyond the table when asked for one user's activity.
struct AppActivityViewer {
  bool connected = false;
  bool serverSupportsActivity = false;  // "appActivity" in the server's capabilities
  std::string ownUserId;                // empty when nobody is signed in
  bool shareOwnActivity = false;        // always false in this client
  std::string ownPresence;              // the signed-in user's presence status
};

// The activity to show for `userId`: nothing unless connected to a server that supports
// activities; for the own user nothing unless sharing is on and the presence is not "offline";
// otherwise the stored entry while it is still fresh.
std::optional<AppActivity> appActivityFor(const AppActivityTable& table, std::string_view userId,
                                          const AppActivityViewer& viewer, DateTime now);

}  // namespace quatrima
