/*
 * Builds a warning from a JSON object through the shared json_read helpers; the start date may
 * stay without a value.
 */
#include "app/models/account_warning_info.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

AccountWarningInfo AccountWarningInfo::fromJson(const nlohmann::json& map) {
  AccountWarningInfo warning;
  warning.id = readText(map, {"id"});
  warning.reason = readText(map, {"reason"});
  warning.startsAt = readDate(map, {"startsAt"});
  return warning;
}

}  // namespace quatrima
