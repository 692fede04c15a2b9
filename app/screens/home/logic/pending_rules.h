// The pending messages panel's rules: which outbox items belong to the conversation it is
// placed under, and how each row looks in its three states.
#pragma once

#include <optional>
#include <string>

namespace quatrima::home {

// A panel shows one conversation: a friend's (direct messages) or a room channel's.
struct PendingConversation {
  std::optional<std::string> friendUserId;
  std::optional<std::string> channelId;
};

// Whether an outbox item, read from its payload's "type", "userId" and "channelId", belongs to
// the conversation. The type must match too: a friend's panel never lists a room message, even
// when a channel id equals the friend's user id. A panel given neither lists nothing.
bool belongsToConversation(const PendingConversation& conversation, const std::string& type, const std::string& userId,
                           const std::string& channelId);

// One row as the panel shows it.
struct PendingMessageRow {
  std::string clientMessageId;
  std::string content;
  bool failed = false;
  bool inFlight = false;
  std::string error;

  bool operator==(const PendingMessageRow&) const = default;
};

enum class PendingRowIcon { spinner, failed, waiting };

struct PendingRowLook {
  PendingRowIcon icon = PendingRowIcon::waiting;
  std::string subtitle;
  bool subtitleIsError = false;
  // Retry and removal wait while the message is on its way.
  bool buttonsEnabled = true;

  bool operator==(const PendingRowLook&) const = default;
};

// In flight wins over failed: the outbox marks a send in flight before it knows the outcome.
PendingRowLook pendingRowLook(const PendingMessageRow& row);

// At most this high; more rows scroll.
inline constexpr int kPendingPanelMaxHeight = 108;

}  // namespace quatrima::home
