// The small interfaces through which feature modules use each other. A module implements or
// uses them without seeing the other module; the facade wires them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The sign-in password in memory, as the account commands hand it to the end-to-end module,
// which opens the keyring backup with it after "authSuccess".
class SignInPassword {
 public:
  virtual ~SignInPassword() = default;
  virtual void hold(std::string password) = 0;
  // Wipes and drops it.
  virtual void forget() = 0;
};

// Desktop notifications and app sounds as every module raises them; each obeys the user's
// switch for it ("desktopNotifications", "appSounds") and does nothing once disposed.
class DesktopAlerts {
 public:
  virtual ~DesktopAlerts() = default;
  // Returns at once; a blank body shows nothing.
  virtual void showDesktopNotification(std::string_view title, std::string_view body) = 0;
  // `asset` is one of the app sounds (app_sounds.h); volume 0..1. Returns at once.
  virtual void playAppSound(std::string_view asset, double volume) = 0;
};

}  // namespace quatrima
