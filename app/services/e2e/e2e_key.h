// A user's X25519 key pair as kept in the keyring, its key id, and the keyring document
// {"keys": [...]} in which key pairs are stored and backed up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/e2e/e2e_time.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e {

inline constexpr size_t kKeyIdLength = 12;

struct E2eKey {
  std::string id;                   // e2eKeyId(publicKey)
  crypto::SecretBytes privateKey;   // the clamped X25519 scalar, 32 bytes
  crypto::Bytes publicKey;          // 32 bytes
  E2eTime created;

  // Nothing unless the value is an object whose "priv" and "pub" decode to 32 bytes each and
  // whose "id" is the key id of "pub". A missing or unreadable "created" reads as 1970-01-01.
  // The private key is not checked against the public key.
  static std::optional<E2eKey> tryFromJson(const nlohmann::json& value);

  // Compact JSON object with "id", "priv", "pub", "created" in this order. The text holds the
  // private key: the caller wipes it (crypto::cleanse) when done.
  std::string toJson() const;
};

// Twelve base64url characters: the first 9 bytes of SHA-256 of the public key.
std::string e2eKeyId(crypto::ByteView publicKey);

// The key with the latest creation time; on equal times the earlier one in the list.
std::optional<E2eKey> currentKeyOf(const std::vector<E2eKey>& keys);
const E2eKey* currentKeyIn(const std::vector<E2eKey>& keys);

// {"keys":[...]} in keyring order, compact. Holds private keys: the caller wipes it.
std::string keyringDocument(const std::vector<E2eKey>& keys);

// The valid keys of a keyring document in order (invalid entries skipped), or nothing when the
// text is not a JSON object whose "keys" is a list. Private key texts met on the way are wiped.
std::optional<std::vector<E2eKey>> parseKeyringDocument(std::string_view text);

}  // namespace quatrima::e2e
