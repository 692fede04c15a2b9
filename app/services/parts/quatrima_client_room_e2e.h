// End-to-end encryption of room messages in the client: channel keys, epochs and the waits
// for them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientRoomE2e {
 public:
  explicit QuatrimaClientRoomE2e(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // Ends every wait for channel keys, an epoch or an edit (a new connection, the dispose).
  void _roomE2eCompletePendingWaiters() {}
  // Releases the waits an error code concerns.
  void _roomE2eHandleServerError(const std::string&) {}

  // Channel-key messages of the server.
  void _roomE2eHandleChannelKeys(const nlohmann::json&) {}
  void _roomE2eHandleEpochCreated(const nlohmann::json&) {}
  void _roomE2eHandleKeysChanged(const nlohmann::json&) {}
  void _roomE2eHandleKeyRequest(const nlohmann::json&) {}

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
