/*
 * Checks an activity reported by another client and words it for display. The fields are read
 * first and then checked in turn, so a returned activity has passed every check.
 */
#include "app/models/app_activity.h"

#include <chrono>

#include "app/models/json_read.h"
#include "app/models/text_units.h"

namespace quatrima {

using namespace json_read;

namespace {

bool validAppId(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::optional<AppActivity> AppActivity::parse(const nlohmann::json& value, DateTime now) {
  if (!value.is_object()) return std::nullopt;
  const std::string appId = readText(value, {"appId"});
  std::string name = readText(value, {"name"});
  std::string kind = readText(value, {"kind"});
  const auto startedAt = parseIso8601(readText(value, {"startedAt"}));
  const auto updatedAt = parseIso8601(readText(value, {"updatedAt"}));

  if (!validAppId(appId)) return std::nullopt;
  // The length is counted in UTF-16 units, so an emoji outside the basic plane uses two of the 80.
  const std::size_t nameLength = utf16Length(name);
  if (nameLength < 1 || nameLength > 80) return std::nullopt;
  if (kind != "game" && kind != "app") return std::nullopt;
  if (!startedAt || !updatedAt || *startedAt > *updatedAt) return std::nullopt;
  if (*updatedAt > now + std::chrono::seconds(120)) return std::nullopt;
  // The app id and start time are checked but not kept.
  return AppActivity{std::move(name), std::move(kind), *updatedAt};
}

bool AppActivity::isFresh(DateTime now) const {
  // The cast drops fractions: 89.9 s counts as 89 and is fresh, 90.0 s is not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - updatedAt).count() < 90;
}

std::string AppActivity::label() const {
  return name + (kind == "game" ? " oynuyor" : " kullanıyor");
}

}  // namespace quatrima
