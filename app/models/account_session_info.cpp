/*
 * Builds a session record from a JSON object, field by field through the shared json_read helpers;
 * only the device text is given its own fallback here.
 */
#include "app/models/account_session_info.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

AccountSessionInfo AccountSessionInfo::fromJson(const nlohmann::json& map) {
  AccountSessionInfo session;
  session.id = readText(map, {"id"});
  session.ipAddress = readText(map, {"ipAddress"});
  session.deviceInfo = readText(map, {"deviceInfo"}, "Bilinmeyen cihaz");
  session.current = readTrueOnly(map, {"current"});
  session.lastSeen = readDate(map, {"lastSeen"});
  return session;
}

}  // namespace quatrima
