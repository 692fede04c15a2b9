// The server's session messages, decoded before they are handled: "welcome" with its
// capabilities and update policy, "authSuccess", "iceServers", "error" and the messages that
// end a session. Every field is read through json_read, so a handler only sees typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima {

// What the server's "welcome" offers this connection; every flag is true only for the JSON
// literal true.
struct ServerCapabilities {
  // The largest animated avatar the server accepts when it names none, and the most it may name.
  static constexpr std::int64_t kDefaultProfileGifMaxBytes = 2097152;
  static constexpr std::int64_t kProfileGifMaxBytesLimit = 10485760;

  bool roomArchive = false;
  bool reliableMessages = false;
  bool adminOperations = false;
  bool pushNotifications = false;
  bool fcmConfigured = false;
  // The decimal text of the value, 1..limit; the default when missing, fractional or below 1.
  std::int64_t profileGifMaxBytes = kDefaultProfileGifMaxBytes;
  bool appActivity = false;
  bool heartbeat = false;
  bool iceRefresh = false;
  bool screenSubscriptions = false;
  bool screenDeliveryPeers = false;
  // Read, but it gates nothing.
  bool tournamentChannel = false;

  static ServerCapabilities fromJson(const nlohmann::json& map);
};

// The update policy of "welcome", "updatePolicyChanged" and "updateRequired"; texts trimmed.
struct UpdatePolicy {
  std::string latestVersion;
  std::string minimumVersion;
  bool forceUpdate = false;
  std::string message;
  bool runtimePatchEnabled = false;
  std::string runtimePatchId;
  std::string runtimePatchUrl;
  std::string runtimePatchTargetVersion;

  static UpdatePolicy fromJson(const nlohmann::json& map);
};

struct WelcomeMessage {
  ServerCapabilities capabilities;
  std::string serverVersion = "unknown";
  std::string privacyNoticeVersion;
  UpdatePolicy updatePolicy;
  std::string clientId;
  std::vector<nlohmann::json> iceServers;

  static WelcomeMessage fromJson(const nlohmann::json& frame);
};

struct AuthSuccessMessage {
  std::string token;
  // The user object as sent (the profile cache and QuatrimaUser read it) and its "id".
  nlohmann::json user = nlohmann::json::object();
  std::string userId;
  // Present only when the frame carries one; otherwise the shown code stays.
  std::optional<std::string> recoveryCode;

  static AuthSuccessMessage fromJson(const nlohmann::json& frame);
};

// "updatePolicyChanged" and "updateRequired".
struct UpdatePolicyMessage {
  UpdatePolicy policy;
  std::string message;  // trimmed; only "updateRequired" uses it

  static UpdatePolicyMessage fromJson(const nlohmann::json& frame);
};

struct IceServersMessage {
  std::vector<nlohmann::json> iceServers;
  // "expiresAt" as sent; read only through expiresAt().
  nlohmann::json expiresAtValue;

  // "expiresAt" truncated to an integer; 0 when missing. A value of another kind than a number
  // throws JsonTypeError, which ends the frame there: the servers are taken before it is read.
  std::int64_t expiresAt() const;

  static IceServersMessage fromJson(const nlohmann::json& frame);
};

struct ServerErrorMessage {
  std::string code;
  // "message" when present; each reader gives its own default.
  std::optional<std::string> message;
  // Only a text id names a queued chat message.
  std::optional<std::string> clientMessageId;
  std::string source;

  std::string messageOr(const std::string& fallback) const { return message.value_or(fallback); }

  static ServerErrorMessage fromJson(const nlohmann::json& frame);
};

// "sessionRevoked", "accountDeleted" and "accountBanned": an optional text to show.
struct SessionEndedMessage {
  std::optional<std::string> message;

  static SessionEndedMessage fromJson(const nlohmann::json& frame);
};

// "clientReportAccepted".
struct ReportAcceptedMessage {
  std::string reportKey;

  static ReportAcceptedMessage fromJson(const nlohmann::json& frame);
};

// Compares dotted versions part by part as integers (the first run of digits of each part;
// a missing part counts as 0): negative, 0 or positive.
int compareDottedVersions(std::string_view a, std::string_view b);

}  // namespace quatrima
