// Secrets by key: the session token, the end-to-end keyring, game-server favourites.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "toolkit/async/future.h"

namespace quatrima::platform {

inline constexpr const char* kSecureStoreUnavailableText = "Güvenli depoya erişilemedi.";

// The store could not be reached or refused the operation. `userMessage` is the Turkish text a
// screen shows; what() is the backend's technical text for the log. Neither holds a secret.
class SecureStoreError : public std::runtime_error {
 public:
  explicit SecureStoreError(const std::string& technicalDetail,
                            std::string userMessage = kSecureStoreUnavailableText)
      : std::runtime_error(technicalDetail), userMessage_(std::move(userMessage)) {}

  const std::string& userMessage() const { return userMessage_; }
  std::string technicalDetail() const { return what(); }

 private:
  std::string userMessage_;
};

// Every operation completes on the event loop; a failure is a SecureStoreError.
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  // Nothing when no secret is stored under the key.
  virtual qtk::Future<std::optional<std::string>> read(std::string key) = 0;
  // Stores or replaces.
  virtual qtk::Future<void> write(std::string key, std::string value) = 0;
  // Removing a missing key succeeds.
  virtual qtk::Future<void> remove(std::string key) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet...) through libsecret. Items use the
// schema "tr.com.tamsulka.quatrima.Secret" with one attribute, "key", in the default collection.
class LibsecretSecureStore final : public SecureStore {
 public:
  qtk::Future<std::optional<std::string>> read(std::string key) override;
  qtk::Future<void> write(std::string key, std::string value) override;
  qtk::Future<void> remove(std::string key) override;
};

}  // namespace quatrima::platform
