// One queued chat message of the outbox and its stored form.
//
// The stored entry is a JSON array of items under a preference named after the server and the
// account, so a restart finds the queue again and another account never sees it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima {

// At most this many messages wait; the next is refused and its text stays in the composer.
inline constexpr std::size_t kOutboxCapacity = 100;
// Message texts are limited in UTF-16 code units, as the server counts them.
inline constexpr std::size_t kMaxChatMessageUnits = 2000;
// An item still unsent this long after it was queued is given up.
inline constexpr std::chrono::milliseconds kOutboxMaxAge{604'800'000};
// Sends before an unacknowledged item is marked failed.
inline constexpr int kOutboxMaxAttempts = 3;

struct OutboxItem {
  // The command as queued: "type", its fields, "clientMessageId" and "queuedAt" (wall-clock ms).
  nlohmann::json payload;
  bool failed = false;
  bool inFlight = false;
  int attempts = 0;
  std::string error;
  // The item is due from this moment on; the clock's epoch means due at once.
  std::chrono::steady_clock::time_point nextAttemptAt{};

  std::string clientMessageId() const;
  std::string type() const;
  // A room message ("sendMessage"); otherwise a direct message.
  bool isRoomMessage() const;
  std::string roomId() const;
  std::string content() const;
  // "queuedAt" in wall-clock milliseconds; 0 when missing or unreadable.
  std::int64_t queuedAtMs() const;

  // The stored form: payload, failed, error and attempts (being in flight is never stored).
  nlohmann::json toStored() const;
};

// The preference holding the queue of `userId` on `serverUrl`: "quatrima_outbox_v1_" and the
// base64url text, with "=" padding, of "<serverUrl>|<userId>".
std::string outboxScopeKey(std::string_view serverUrl, std::string_view userId);

// The items of a stored queue: of its first 100 elements, each object whose payload is an object
// with a text "clientMessageId", a text "content" of at most 2000 units and a "type" of
// "sendMessage" or "sendFriendMessage". Loaded items are not in flight and due at once; anything
// else, the stored value not being an array included, is skipped.
std::vector<OutboxItem> readStoredOutbox(const nlohmann::json& stored);

// A random version-4 UUID from the system's secure random source.
std::string newClientMessageId();

}  // namespace quatrima
