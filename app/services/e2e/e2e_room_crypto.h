// Channel-key cryptography: per-epoch channel keys, their wrapping for each member's X25519
// key ("shares"), and the "e2g1." envelope of a room message. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/random_source.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e {

// HKDF salt of wrap keys; every client must use the same text.
inline constexpr std::string_view kChannelKeySalt = "quatrima-e2e-channel-v1";
inline constexpr size_t kChannelKeySize = 32;
inline constexpr size_t kWrappedKeyLength = 80;  // base64url of nonce, ciphertext and tag (60 bytes)

// A member of a channel with the published key the server lists for them.
struct ChannelKeyMember {
  std::string userId;
  std::string keyId;
  crypto::Bytes publicKey;  // 32 bytes

  // Nothing unless the value is an object with non-empty "userId", "keyId" and "publicKey",
  // the key decodes to 32 bytes and "keyId" is its key id.
  static std::optional<ChannelKeyMember> tryFromJson(const nlohmann::json& value);
};

// One element of the "shares" list of a new epoch.
struct ChannelEpochShare {
  std::string userId;          // the recipient
  std::string recipientKeyId;  // the recipient's key id
  std::string wrapped;         // 80 characters

  // {"userId", "recipientKeyId", "wrapped"} in this order.
  nlohmann::ordered_json toJson() const;
};

crypto::SecretBytes generateChannelKey(crypto::RandomSource& random = crypto::secureRandom());

// HKDF-SHA-256 of X25519(own private key, other side's public key), bound to the lower-cased
// channel, the epoch and both parties. The sharer and the recipient derive the same key.
// Throws crypto::CryptoError for keys of the wrong size.
crypto::SecretBytes deriveChannelWrapKey(std::string_view channelId, int64_t epoch,
                                         crypto::ByteView ownPrivateKey,
                                         std::string_view recipientKeyId,
                                         std::string_view recipientUserId,
                                         crypto::ByteView otherPublicKey,
                                         std::string_view sharerKeyId,
                                         std::string_view sharerUserId);
std::string channelWrapInfo(std::string_view channelId, int64_t epoch, std::string_view sharerUserId,
                            std::string_view sharerKeyId, std::string_view recipientUserId,
                            std::string_view recipientKeyId);

// The channel key wrapped by the own key pair for one recipient. Throws E2eArgumentError, in this
// order, for a channel key other than 32 bytes, an epoch below 1 and a recipient key other than
// 32 bytes.
std::string wrapChannelKey(std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
                           std::string_view recipientKeyId, crypto::ByteView recipientPublicKey,
                           std::string_view recipientUserId, const E2eKey& ownKey,
                           std::string_view ownUserId,
                           crypto::RandomSource& random = crypto::secureRandom());

// The channel key of a share addressed to the own key pair, or nothing on any failure (other
// channel, epoch or recipient, a sharer key id that is not the id of the sharer key, a wrapped
// text that is not exactly 80 base64url characters, tampering).
std::optional<crypto::SecretBytes> unwrapChannelKey(std::string_view channelId, int64_t epoch,
                                                    const E2eKey& ownKey, std::string_view ownUserId,
                                                    std::string_view sharerKeyId,
                                                    crypto::ByteView sharerPublicKey,
                                                    std::string_view sharerUserId,
                                                    std::string_view wrapped);
// The same with the own private key loaded once, for many shares in a row.
std::optional<crypto::SecretBytes> unwrapChannelKey(std::string_view channelId, int64_t epoch,
                                                    const crypto::X25519PrivateKey& ownPrivate,
                                                    std::string_view ownKeyId,
                                                    std::string_view ownUserId,
                                                    std::string_view sharerKeyId,
                                                    crypto::ByteView sharerPublicKey,
                                                    std::string_view sharerUserId,
                                                    std::string_view wrapped);

// The shares for `recipients` in their order; a recipient whose key agreement fails (a
// low-order key) gets none, except the own user, for whom that throws. Throws E2eArgumentError
// like wrapChannelKey.
std::vector<ChannelEpochShare> wrapEpochShares(std::string_view channelId, crypto::ByteView channelKey,
                                               int64_t epoch, const std::vector<ChannelKeyMember>& recipients,
                                               const E2eKey& ownKey, std::string_view ownUserId,
                                               crypto::RandomSource& random = crypto::secureRandom());
// Wraps one epoch's channel key for many recipients, with the own private key and the key
// derivation set up once: the shares wrapEpochShares gives, for a list taken in pieces (each
// piece draws its nonces in one go, in share order). One object serves one thread at a time.
class EpochShareWrapper {
 public:
  // Throws E2eArgumentError like wrapChannelKey.
  EpochShareWrapper(std::string_view channelId, crypto::ByteView channelKey, int64_t epoch, const E2eKey& ownKey,
                    std::string_view ownUserId);

  std::vector<ChannelEpochShare> wrap(const std::vector<ChannelKeyMember>& recipients,
                                      crypto::RandomSource& random = crypto::secureRandom());

 private:
  std::string channel_;  // lower-cased
  crypto::SecretBytes channelKey_;
  int64_t epoch_;
  std::string ownKeyId_;
  std::string ownUserId_;
  crypto::X25519PrivateKey ownPrivate_;
  crypto::HkdfSha256 hkdf_;
};

// Shares of a new epoch: one for every distinct valid member (a later entry of the same user
// replaces an earlier one in place) and always one for the own user under the own current key.
// Throws E2eArgumentError like wrapChannelKey.
std::vector<ChannelEpochShare> buildChannelEpochShares(
    std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
    const std::vector<ChannelKeyMember>& members, const E2eKey& ownKey, std::string_view ownUserId,
    crypto::RandomSource& random = crypto::secureRandom());

struct E2eRoomEnvelope {
  std::string channelId;  // as written in the envelope (lower case)
  int64_t epoch = 0;      // at least 1
  crypto::Bytes nonce;             // 12 bytes
  crypto::Bytes ciphertextAndTag;  // at least 16 bytes
};

// Throws E2eArgumentError, in this order, for a channel key other than 32 bytes, an epoch below
// 1 and more than 2000 UTF-16 units of plaintext.
std::string encryptRoomEnvelope(std::string_view channelId, crypto::ByteView channelKey,
                                int64_t epoch, std::string_view plaintext,
                                std::string_view senderUserId,
                                crypto::RandomSource& random = crypto::secureRandom());

// Nothing unless the text is exactly "e2g1.<36 of 0-9a-f->.<epoch 1-9 digits, no leading
// zero>.<16>.<22..11000>" (at most 12000 characters) with a 12-byte nonce and at least 16
// bytes of ciphertext and tag.
std::optional<E2eRoomEnvelope> parseRoomEnvelope(std::string_view text);

// The plaintext, or nothing on any failure: another channel (compared lower-cased) or epoch,
// the wrong key, another sender, tampering, invalid UTF-8.
std::optional<std::string> decryptRoomEnvelope(crypto::ByteView channelKey,
                                               const E2eRoomEnvelope& envelope,
                                               std::string_view channelId, int64_t epoch,
                                               std::string_view senderUserId);

bool isRoomEnvelope(std::string_view text);

std::string roomMessageAad(std::string_view channelId, int64_t epoch, std::string_view senderUserId);
std::string channelWrapAad(std::string_view channelId, int64_t epoch, std::string_view recipientUserId);

}  // namespace quatrima::e2e
