// What another user is playing or using, as that user's client reported it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"

namespace quatrima {

struct AppActivity {
  std::string name;
  std::string kind;  // "game" or "app"
  DateTime updatedAt;

  // The activity in `value`, or nothing when it fails a check: an "appId" of 1 to 32 characters
  // a-z, 0-9 and "_"; a "name" of 1 to 80 characters; a "kind" of "game" or "app"; readable
  // "startedAt" and "updatedAt" in that order, "updatedAt" no later than `now` plus 120 s
  // (a peer's clock may run a little ahead). Never raises.
  static std::optional<AppActivity> parse(const nlohmann::json& value, DateTime now);

  // Whether the report is recent enough to show: less than 90 whole seconds old at `now`.
  bool isFresh(DateTime now) const;

  // "<name> oynuyor" for a game, "<name> kullanıyor" for an app.
  std::string label() const;

  bool operator==(const AppActivity&) const = default;
};

}  // namespace quatrima
