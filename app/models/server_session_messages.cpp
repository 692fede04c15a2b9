/*
 * Decodes the JSON frames of a server session into typed structs, and compares dotted version
 * strings. Each fromJson builds a fresh value from the frame alone, taking fields by key through
 * json_read and nested objects through objectAt or objectsAt. The welcome frame and the policy
 * frame pass their nested policy to the same UpdatePolicy decoder, so both are read alike.
 * Decoding keeps the raw expiry of an ICE frame, and its type is judged only when expiresAt() is
 * called.
 */
#include "app/models/server_session_messages.h"

#include <algorithm>
#include <climits>

#include "app/models/json_read.h"

namespace quatrima {

using json_read::readOptionalText;
using json_read::readText;
using json_read::readTrimmedText;
using json_read::readTrueOnly;

ServerCapabilities ServerCapabilities::fromJson(const nlohmann::json& map) {
  ServerCapabilities result;
  result.roomArchive = readTrueOnly(map, {"roomArchive"});
  result.reliableMessages = readTrueOnly(map, {"reliableMessages"});
  result.adminOperations = readTrueOnly(map, {"adminOperations"});
  result.pushNotifications = readTrueOnly(map, {"pushNotifications"});
  result.fcmConfigured = readTrueOnly(map, {"fcmConfigured"});
  if (const nlohmann::json* limit = json_read::firstPresent(map, {"profileGifMaxBytes"})) {
    // Going through the text form lets one whole-number parser judge the value. A result of
    // 20000000 is capped to 10485760, while 0 or an unparsable value leaves the default of 2097152
    // in place.
    const auto parsed = json_read::parseWhole(json_read::textForm(*limit));
    if (parsed && *parsed >= 1) result.profileGifMaxBytes = std::min(*parsed, kProfileGifMaxBytesLimit);
  }
  result.appActivity = readTrueOnly(map, {"appActivity"});
  result.heartbeat = readTrueOnly(map, {"heartbeat"});
  result.iceRefresh = readTrueOnly(map, {"iceRefresh"});
  result.screenSubscriptions = readTrueOnly(map, {"screenSubscriptions"});
  result.screenDeliveryPeers = readTrueOnly(map, {"screenDeliveryPeers"});
  result.tournamentChannel = readTrueOnly(map, {"tournamentChannel"});
  return result;
}

UpdatePolicy UpdatePolicy::fromJson(const nlohmann::json& map) {
  UpdatePolicy result;
  result.latestVersion = readTrimmedText(map, {"latestVersion"});
  result.minimumVersion = readTrimmedText(map, {"minimumVersion"});
  result.forceUpdate = readTrueOnly(map, {"forceUpdate"});
  result.message = readTrimmedText(map, {"message"});
  result.runtimePatchEnabled = readTrueOnly(map, {"runtimePatchEnabled"});
  result.runtimePatchId = readTrimmedText(map, {"runtimePatchId"});
  result.runtimePatchUrl = readTrimmedText(map, {"runtimePatchUrl"});
  result.runtimePatchTargetVersion = readTrimmedText(map, {"runtimePatchTargetVersion"});
  return result;
}

namespace {

// The object under `key`; a missing or malformed one reads as empty.
const nlohmann::json& objectAt(const nlohmann::json& frame, const char* key) {
  // Static because the function returns a reference: a local null would be gone by the time the
  // caller reads it. For a key that is there, the result can refer into the frame, so the frame
  // must outlive its use.
  static const nlohmann::json missing;
  // The const operator[] of nlohmann::json must not be asked for an absent key, so contains() has
  // to come first.
  const nlohmann::json* value = frame.is_object() && frame.contains(key) ? &frame[key] : &missing;
  return json_read::asObject(*value);
}

// Returns its own vector, unlike objectAt, so the list does not depend on the frame's lifetime. A
// missing key, or a frame that is no object, gives an empty list.
std::vector<nlohmann::json> objectsAt(const nlohmann::json& frame, const char* key) {
  return frame.is_object() && frame.contains(key) ? json_read::objectsOf(frame[key]) : std::vector<nlohmann::json>{};
}

}  // namespace

WelcomeMessage WelcomeMessage::fromJson(const nlohmann::json& frame) {
  WelcomeMessage result;
  result.capabilities = ServerCapabilities::fromJson(objectAt(frame, "capabilities"));
  result.serverVersion = readText(frame, {"serverVersion"}, "unknown");
  result.privacyNoticeVersion = readText(frame, {"privacyNoticeVersion"});
  result.updatePolicy = UpdatePolicy::fromJson(objectAt(frame, "updatePolicy"));
  result.clientId = readText(frame, {"clientId"});
  result.iceServers = objectsAt(frame, "iceServers");
  return result;
}

AuthSuccessMessage AuthSuccessMessage::fromJson(const nlohmann::json& frame) {
  AuthSuccessMessage result;
  result.token = readText(frame, {"token"});
  result.user = objectAt(frame, "user");
  // Reads from the copy just stored, so this must stay after the assignment of user.
  result.userId = readText(result.user, {"id"});
  result.recoveryCode = readOptionalText(frame, {"recoveryCode"});
  return result;
}

UpdatePolicyMessage UpdatePolicyMessage::fromJson(const nlohmann::json& frame) {
  // Positional initialisation: the order must match the members of UpdatePolicyMessage. The second
  // text is the frame's own "message", separate from the one inside the nested policy.
  return {UpdatePolicy::fromJson(objectAt(frame, "updatePolicy")), readTrimmedText(frame, {"message"})};
}

IceServersMessage IceServersMessage::fromJson(const nlohmann::json& frame) {
  IceServersMessage result;
  result.iceServers = objectsAt(frame, "iceServers");
  // Stored without a type check, so a bad expiry cannot keep the server list from being decoded.
  // When absent, the member stays null.
  if (const nlohmann::json* expiresAt = json_read::firstPresent(frame, {"expiresAt"})) result.expiresAtValue = *expiresAt;
  return result;
}

std::int64_t IceServersMessage::expiresAt() const {
  // Null has to be handled before the number test, which would otherwise throw for a frame that
  // simply has no expiry.
  if (expiresAtValue.is_null()) return 0;
  if (!expiresAtValue.is_number()) throw JsonTypeError("\"expiresAt\" is not a number");
  // Clamped, never cast: 1e300 or an unsigned value past the 64-bit range stays in range.
  return json_read::truncatedWhole(expiresAtValue).value_or(0);
}

ServerErrorMessage ServerErrorMessage::fromJson(const nlohmann::json& frame) {
  ServerErrorMessage result;
  result.code = readText(frame, {"code"});
  result.message = readOptionalText(frame, {"message"});
  // A numeric id leaves the field unset instead of throwing, because get<std::string>() is reached
  // only for a text.
  if (const nlohmann::json* id = json_read::firstPresent(frame, {"clientMessageId"}); id && id->is_string()) {
    result.clientMessageId = id->get<std::string>();
  }
  result.source = readText(frame, {"source"});
  return result;
}

SessionEndedMessage SessionEndedMessage::fromJson(const nlohmann::json& frame) {
  return {readOptionalText(frame, {"message"})};
}

ReportAcceptedMessage ReportAcceptedMessage::fromJson(const nlohmann::json& frame) {
  return {readText(frame, {"reportKey"})};
}

// Splits both texts into integer lists and lets the first difference decide. "1.10" against "1.9"
// compares 10 with 9 and returns 1, where a plain text comparison would order them the other way.
int compareDottedVersions(std::string_view a, std::string_view b) {
  const auto parts = [](std::string_view text) {
    std::vector<std::int64_t> result;
    std::size_t start = 0;
    // Pushes one number per part, so the list is never empty: "" gives {0} and "1." gives {1, 0}.
    while (true) {
      const std::size_t dot = text.find('.', start);
      const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      std::int64_t value = 0;
      // Skips anything before the first digit, and the loop below stops at the next non-digit:
      // "v2" reads as 2, "3-beta4" as 3, and "beta" as 0.
      const auto digit = std::find_if(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
      for (auto it = digit; it != part.end() && *it >= '0' && *it <= '9'; ++it) {
        // Tested before multiplying, since signed overflow is undefined: at or below this bound,
        // value * 10 + 9 still fits in 64 bits.
        if (value > (INT64_MAX - 9) / 10) {
          value = 0;  // digits that do not parse count as 0
          break;
        }
        value = value * 10 + (*it - '0');
      }
      result.push_back(value);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return result;
  };
  const auto left = parts(a);
  const auto right = parts(b);
  // Runs to the longer list and pads the shorter with zeros, so "1.2" equals "1.2.0" but is below
  // "1.2.1".
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t l = i < left.size() ? left[i] : 0;
    const std::int64_t r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

}  // namespace quatrima
