// The small interfaces through which feature modules use each other. A module implements or
// uses them without seeing the other module; the facade wires them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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
};

// The outbox as the room chat handlers use it: the server's answer to a queued message.
class OutboxQueue {
 public:
  virtual ~OutboxQueue() = default;
  virtual qtk::Future<void> confirmQueued(const std::string& clientMessageId) = 0;
  virtual qtk::Future<void> rejectQueued(const std::string& clientMessageId, const std::string& message,
                                         const std::string& code) = 0;
};

// The account's presence as the settings use it when appear-offline or last-seen changes.
class PresenceControl {
 public:
  virtual ~PresenceControl() = default;
  // Nothing without a signed-in user; otherwise shows and sends the presence and the setting.
  virtual void setPresence(const std::string& presence, bool showLastSeen) = 0;
};

// The desktop tools as a settings save uses them.
class DesktopInputControl {
 public:
  virtual ~DesktopInputControl() = default;
  // Registers the configured global shortcuts again; failures stay inside.
  virtual qtk::Future<void> configureGlobalShortcuts() = 0;
  // Tells the server whether this desktop accepts remote game commands.
  virtual void announceRemoteGameAvailability() = 0;
};

}  // namespace quatrima
