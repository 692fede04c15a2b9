// The small interfaces through which feature modules use each other. A module implements or
// uses them without seeing the other module; the facade wires them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/chat_message.h"
#include "app/models/friend_message.h"
#include "toolkit/async/future.h"

namespace quatrima {

// End-to-end encryption as the outbox and the chat handlers use it.
class ChatEncryption {
 public:
  virtual ~ChatEncryption() = default;
  // The message to send for a queued `payload` (itself, or a copy whose "content" is an
  // envelope), or none while it must wait for keys. `refresh` follows a channel-epoch rejection.
  virtual qtk::Future<std::optional<nlohmann::json>> prepareOutgoing(const nlohmann::json& payload, bool refresh) = 0;
  // Raised by every set-up and reset: a decryption result of an older generation is dropped.
  virtual std::uint64_t generation() const = 0;
  // The message with its envelope content opened (or a placeholder text when it cannot be).
  // Calls are served strictly in call order, one room chain and one direct-message chain.
  virtual qtk::Future<ChatMessage> openRoomMessage(const ChatMessage& message) = 0;
  virtual qtk::Future<FriendMessage> openFriendMessage(const FriendMessage& message, const std::string& peerUserId) = 0;
};

// The outbox as the chat commands and handlers use it.
class OutboxQueue {
 public:
  virtual ~OutboxQueue() = default;
  // Queues a "sendMessage" or "sendFriendMessage" payload; false (with the reason on the status
  // line) when it was not queued.
  virtual qtk::Future<bool> queueChatMessage(nlohmann::json payload) = 0;
  // The server's answer to a queued message.
  virtual qtk::Future<void> confirmQueued(const std::string& clientMessageId) = 0;
  virtual qtk::Future<void> rejectQueued(const std::string& clientMessageId, const std::string& message,
                                         const std::string& code) = 0;
  // Tries the queue again now (keys a waiting message needed have arrived).
  virtual void startPump() = 0;
};

// What the user is told of chat events: desktop notifications and message sounds, each checked
// against the user's notification preferences by the implementer.
class ChatAlerts {
 public:
  virtual ~ChatAlerts() = default;
  // A notification the preferences do not gate (a new friend request).
  virtual void showDesktopNotification(const std::string& title, const std::string& body) = 0;
  // A room message (with its channel) or a direct message (no channel) was received.
  virtual void chatMessageArrived(const std::string& senderId, const std::optional<std::string>& channelId,
                                  const std::string& title, const std::string& body) = 0;
};

}  // namespace quatrima
