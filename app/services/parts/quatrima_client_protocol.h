// The client's message dispatcher and the session messages: what the server says about the
// connection itself ("welcome", "authSuccess", "heartbeatAck", update policy, ICE servers,
// "error" and the messages that end a session), the capabilities and policies it announces,
// and the readers every handler shares (_map, _list, _withCachedProfile).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientProtocol {
 public:
  // The largest animated avatar the server accepts when it names none.
  static constexpr std::int64_t kDefaultProfileGifMaxBytes = 2097152;
  static constexpr std::int64_t kProfileGifMaxBytesLimit = 10485760;

  explicit QuatrimaClientProtocol(QuatrimaClient& client);

  // Every received text frame: decoded, dispatched by its "type", then one notification (see
  // MessageDispatcher for the exact rule).
  void _onRawMessage(std::string_view raw);

  // The table every member group registers its message types in.
  MessageDispatcher& dispatcher() { return dispatcher_; }
  void registerHandlers(MessageDispatcher& dispatcher);

  // Readers shared by every handler.
  // The value when it is a JSON object, else an empty object.
  static const nlohmann::json& _map(const nlohmann::json& value);
  // The JSON objects of an array (other elements skipped); empty for anything but an array.
  static std::vector<nlohmann::json> _list(const nlohmann::json& value);
  // `user` with the profile keys it lacks filled from the cache, which it refreshes.
  nlohmann::json _withCachedProfile(const nlohmann::json& user);

  // Sets the update and runtime-patch fields from an update policy object.
  void _applyUpdatePolicy(const nlohmann::json& policy);

  // Per user id, the last known profile keys; lives as long as the client.
  std::unordered_map<std::string, nlohmann::json> profileCache;

  // Capabilities and policies announced by "welcome" (read again at every connection).
  bool roomArchiveSupported = false;
  bool reliableMessagesSupported = false;
  bool operationsSupported = false;
  bool pushSupported = false;
  std::string pushStatus;
  std::int64_t _profileGifMaxBytes = kDefaultProfileGifMaxBytes;
  bool _appActivityServerSupported = false;
  std::string _serverVersion = "unknown";
  std::string privacyNoticeVersion;
  std::string privacyNoticeAcknowledgedVersion;
  bool privacyNoticeStatusKnown = false;
  bool _iceRefreshSupported = false;
  std::int64_t _iceExpiresAt = 0;
  bool _screenSubscriptionsSupported = false;
  bool _screenSelectiveDeliverySupported = false;

  // The update policy.
  std::string latestVersion;
  std::string minimumVersion;
  bool forceUpdateRequired = false;
  std::string requiredUpdateMessage;
  bool runtimePatchEnabled = false;
  std::string runtimePatchId;
  std::string runtimePatchUrl;
  std::string runtimePatchTargetVersion;

  // App version of each voice peer by connection id, filled by "roster".
  std::map<std::string, std::string> peerAppVersions;

 private:
  void handleWelcome(const nlohmann::json& frame);
  void handleAuthSuccess(const nlohmann::json& frame);
  void handleUpdatePolicy(const nlohmann::json& frame, bool updateRequired);
  void handleIceServers(const nlohmann::json& frame);
  void handleError(const nlohmann::json& frame);
  void handleLoggedOut();
  void handleSessionEnded(const nlohmann::json& frame, bool accountDeleted);
  void handleAccountBanned(const nlohmann::json& frame);
  // What every end of a session stops so that the next sign-in starts clean: the outbox scope,
  // remote reports, push, app activities, the heartbeat and a pending restore.
  void stopSessionWork();
  // A fresh snapshot keeping only the connection flag, connection id and ICE servers.
  void resetStateKeepingConnection(std::string status);
  void registerLaterHandlers(MessageDispatcher& dispatcher);

  QuatrimaClient& client_;
  MessageDispatcher dispatcher_;
};

// Compares dotted versions part by part as integers (the first run of digits of each part;
// a missing part counts as 0): negative, 0 or positive.
int compareDottedVersions(std::string_view a, std::string_view b);

}  // namespace quatrima
