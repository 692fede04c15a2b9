#include "app/services/e2e/e2e_room_crypto.h"

#include <map>

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_text.h"

namespace quatrima::e2e {
namespace {

constexpr std::string_view kRoomPrefix = "e2g1.";
constexpr size_t kChannelIdLength = 36;
constexpr size_t kMaxEpochDigits = 9;
constexpr size_t kNonceTextLength = 16;
constexpr size_t kMinCipherTextLength = 22;
constexpr size_t kMaxCipherTextLength = 11000;
constexpr size_t kMaxRoomEnvelopeLength = 12000;
constexpr size_t kWrappedBytes = crypto::kGcmNonceSize + kChannelKeySize + crypto::kGcmTagSize;

crypto::SecretBytes wrapKeyFromSecret(const crypto::SecretBytes& shared, std::string_view channel,
                                      int64_t epoch, std::string_view sharerUserId,
                                      std::string_view sharerKeyId, std::string_view recipientUserId,
                                      std::string_view recipientKeyId) {
  const std::string info =
      channelWrapInfo(channel, epoch, sharerUserId, sharerKeyId, recipientUserId, recipientKeyId);
  return crypto::hkdfSha256(shared, crypto::asBytes(kChannelKeySalt), crypto::asBytes(info),
                            kChannelKeySize);
}

void checkWrapArguments(crypto::ByteView channelKey, int64_t epoch, crypto::ByteView recipientPublicKey) {
  if (channelKey.size() != kChannelKeySize) throw E2eArgumentError(kChannelKeySizeMessage);
  if (epoch < 1) throw E2eArgumentError(kEpochTooSmallMessage);
  if (recipientPublicKey.size() != crypto::kX25519KeySize) throw E2eArgumentError(kRecipientKeySizeMessage);
}

// Wraps with an already loaded own private key; `channel` is lower-cased.
std::string wrapWith(const crypto::X25519PrivateKey& ownPrivate, std::string_view channel,
                     crypto::ByteView channelKey, int64_t epoch, std::string_view recipientKeyId,
                     crypto::ByteView recipientPublicKey, std::string_view recipientUserId,
                     std::string_view ownKeyId, std::string_view ownUserId,
                     crypto::RandomSource& random) {
  const crypto::SecretBytes shared = ownPrivate.agree(recipientPublicKey);
  const crypto::SecretBytes wrapKey =
      wrapKeyFromSecret(shared, channel, epoch, ownUserId, ownKeyId, recipientUserId, recipientKeyId);
  crypto::Bytes out = random.bytes(crypto::kGcmNonceSize);
  const crypto::Bytes sealed = crypto::aes256GcmSeal(
      wrapKey, out, crypto::asBytes(channelWrapAad(channel, epoch, recipientUserId)), channelKey);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return b64uEncode(out);
}

bool isChannelIdPart(std::string_view part) {
  if (part.size() != kChannelIdLength) return false;
  for (char c : part) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

std::optional<int64_t> parseEpochPart(std::string_view part) {
  if (part.empty() || part.size() > kMaxEpochDigits || part[0] < '1' || part[0] > '9') {
    return std::nullopt;
  }
  int64_t epoch = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    epoch = epoch * 10 + (c - '0');
  }
  return epoch;
}

}  // namespace

std::optional<ChannelKeyMember> ChannelKeyMember::tryFromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  ChannelKeyMember member;
  member.userId = jsonText(value, "userId");
  member.keyId = jsonText(value, "keyId");
  const std::string publicKeyText = jsonText(value, "publicKey");
  if (member.userId.empty() || member.keyId.empty() || publicKeyText.empty()) return std::nullopt;
  auto publicKey = b64uDecode(publicKeyText);
  if (!publicKey || publicKey->size() != crypto::kX25519KeySize ||
      e2eKeyId(*publicKey) != member.keyId) {
    return std::nullopt;
  }
  member.publicKey = std::move(*publicKey);
  return member;
}

nlohmann::ordered_json ChannelEpochShare::toJson() const {
  nlohmann::ordered_json share;
  share["userId"] = userId;
  share["recipientKeyId"] = recipientKeyId;
  share["wrapped"] = wrapped;
  return share;
}

crypto::SecretBytes generateChannelKey(crypto::RandomSource& random) {
  return random.secretBytes(kChannelKeySize);
}

std::string channelWrapInfo(std::string_view channelId, int64_t epoch, std::string_view sharerUserId,
                            std::string_view sharerKeyId, std::string_view recipientUserId,
                            std::string_view recipientKeyId) {
  std::string info = asciiLower(channelId);
  info += '|';
  info += std::to_string(epoch);
  for (std::string_view part : {sharerUserId, sharerKeyId, recipientUserId, recipientKeyId}) {
    info += '|';
    info += part;
  }
  return info;
}

std::string channelWrapAad(std::string_view channelId, int64_t epoch, std::string_view recipientUserId) {
  std::string aad = "e2g1-wrap|";
  aad += asciiLower(channelId);
  aad += '|';
  aad += std::to_string(epoch);
  aad += '|';
  aad += recipientUserId;
  return aad;
}

std::string roomMessageAad(std::string_view channelId, int64_t epoch, std::string_view senderUserId) {
  std::string aad = "e2g1|";
  aad += asciiLower(channelId);
  aad += '|';
  aad += std::to_string(epoch);
  aad += '|';
  aad += senderUserId;
  return aad;
}

crypto::SecretBytes deriveChannelWrapKey(std::string_view channelId, int64_t epoch,
                                         crypto::ByteView ownPrivateKey,
                                         std::string_view recipientKeyId,
                                         std::string_view recipientUserId,
                                         crypto::ByteView otherPublicKey,
                                         std::string_view sharerKeyId,
                                         std::string_view sharerUserId) {
  const crypto::SecretBytes shared = crypto::x25519(ownPrivateKey, otherPublicKey);
  return wrapKeyFromSecret(shared, asciiLower(channelId), epoch, sharerUserId, sharerKeyId,
                           recipientUserId, recipientKeyId);
}

std::string wrapChannelKey(std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
                           std::string_view recipientKeyId, crypto::ByteView recipientPublicKey,
                           std::string_view recipientUserId, const E2eKey& ownKey,
                           std::string_view ownUserId, crypto::RandomSource& random) {
  checkWrapArguments(channelKey, epoch, recipientPublicKey);
  const crypto::X25519PrivateKey ownPrivate(ownKey.privateKey);
  return wrapWith(ownPrivate, asciiLower(channelId), channelKey, epoch, recipientKeyId,
                  recipientPublicKey, recipientUserId, ownKey.id, ownUserId, random);
}

std::optional<crypto::SecretBytes> unwrapChannelKey(std::string_view channelId, int64_t epoch,
                                                    const E2eKey& ownKey, std::string_view ownUserId,
                                                    std::string_view sharerKeyId,
                                                    crypto::ByteView sharerPublicKey,
                                                    std::string_view sharerUserId,
                                                    std::string_view wrapped) {
  try {
    const crypto::X25519PrivateKey ownPrivate(ownKey.privateKey);
    return unwrapChannelKey(channelId, epoch, ownPrivate, ownKey.id, ownUserId, sharerKeyId,
                            sharerPublicKey, sharerUserId, wrapped);
  } catch (const crypto::CryptoError&) {
    return std::nullopt;
  }
}

std::optional<crypto::SecretBytes> unwrapChannelKey(std::string_view channelId, int64_t epoch,
                                                    const crypto::X25519PrivateKey& ownPrivate,
                                                    std::string_view ownKeyId,
                                                    std::string_view ownUserId,
                                                    std::string_view sharerKeyId,
                                                    crypto::ByteView sharerPublicKey,
                                                    std::string_view sharerUserId,
                                                    std::string_view wrapped) {
  if (epoch < 1 || wrapped.size() != kWrappedKeyLength || !isBase64UrlText(wrapped) ||
      sharerPublicKey.size() != crypto::kX25519KeySize || e2eKeyId(sharerPublicKey) != sharerKeyId) {
    return std::nullopt;
  }
  const auto bytes = b64uDecode(wrapped);
  if (!bytes || bytes->size() != kWrappedBytes) return std::nullopt;
  try {
    const std::string channel = asciiLower(channelId);
    const crypto::SecretBytes shared = ownPrivate.agree(sharerPublicKey);
    const crypto::SecretBytes wrapKey =
        wrapKeyFromSecret(shared, channel, epoch, sharerUserId, sharerKeyId, ownUserId, ownKeyId);
    const crypto::ByteView all(*bytes);
    auto key = crypto::aes256GcmOpen(wrapKey, all.first(crypto::kGcmNonceSize),
                                     crypto::asBytes(channelWrapAad(channel, epoch, ownUserId)),
                                     all.subspan(crypto::kGcmNonceSize));
    if (!key || key->size() != kChannelKeySize) return std::nullopt;
    return key;
  } catch (const crypto::CryptoError&) {
    return std::nullopt;
  }
}

std::vector<ChannelEpochShare> buildChannelEpochShares(
    std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
    const std::vector<ChannelKeyMember>& members, const E2eKey& ownKey, std::string_view ownUserId,
    crypto::RandomSource& random) {
  // Insertion-ordered by user id: a later entry of the same user takes the earlier one's place.
  std::vector<const ChannelKeyMember*> ordered;
  std::map<std::string, size_t> positionByUser;
  const auto put = [&](const ChannelKeyMember* member) {
    const auto [it, inserted] = positionByUser.try_emplace(member->userId, ordered.size());
    if (inserted) {
      ordered.push_back(member);
    } else {
      ordered[it->second] = member;
    }
  };
  for (const ChannelKeyMember& member : members) {
    if (!member.userId.empty() && member.publicKey.size() == crypto::kX25519KeySize &&
        member.keyId == e2eKeyId(member.publicKey)) {
      put(&member);
    }
  }
  // The creator always gets a share of its own key, under its current key pair.
  const ChannelKeyMember self{std::string(ownUserId), ownKey.id, ownKey.publicKey};
  put(&self);

  checkWrapArguments(channelKey, epoch, self.publicKey);
  const std::string channel = asciiLower(channelId);
  const crypto::X25519PrivateKey ownPrivate(ownKey.privateKey);
  std::vector<ChannelEpochShare> shares;
  shares.reserve(ordered.size());
  for (const ChannelKeyMember* member : ordered) {
    std::string wrapped;
    try {
      wrapped = wrapWith(ownPrivate, channel, channelKey, epoch, member->keyId, member->publicKey,
                         member->userId, ownKey.id, ownUserId, random);
    } catch (const crypto::CryptoError&) {
      // A published low-order key gives a secret everyone knows: such a member gets no share.
      if (member == &self) throw;
      continue;
    }
    shares.push_back({member->userId, member->keyId, std::move(wrapped)});
  }
  return shares;
}

std::string encryptRoomEnvelope(std::string_view channelId, crypto::ByteView channelKey,
                                int64_t epoch, std::string_view plaintext,
                                std::string_view senderUserId, crypto::RandomSource& random) {
  if (channelKey.size() != kChannelKeySize) throw E2eArgumentError(kChannelKeySizeMessage);
  if (epoch < 1) throw E2eArgumentError(kEpochTooSmallMessage);
  if (utf16Length(plaintext) > kMaxPlaintextUnits) throw E2eArgumentError(kPlaintextTooLongMessage);
  const std::string channel = asciiLower(channelId);
  const crypto::Bytes nonce = random.bytes(crypto::kGcmNonceSize);
  const crypto::Bytes sealed = crypto::aes256GcmSeal(
      channelKey, nonce, crypto::asBytes(roomMessageAad(channel, epoch, senderUserId)),
      crypto::asBytes(plaintext));
  std::string envelope(kRoomPrefix);
  envelope += channel;
  envelope += '.';
  envelope += std::to_string(epoch);
  envelope += '.';
  envelope += b64uEncode(nonce);
  envelope += '.';
  envelope += b64uEncode(sealed);
  return envelope;
}

std::optional<E2eRoomEnvelope> parseRoomEnvelope(std::string_view text) {
  if (text.size() > kMaxRoomEnvelopeLength) return std::nullopt;
  std::string_view parts[5];
  if (!splitDotted(text, parts) || parts[0] != "e2g1" || !isChannelIdPart(parts[1])) {
    return std::nullopt;
  }
  const auto epoch = parseEpochPart(parts[2]);
  if (!epoch || parts[3].size() != kNonceTextLength || !isBase64UrlText(parts[3]) ||
      parts[4].size() < kMinCipherTextLength || parts[4].size() > kMaxCipherTextLength ||
      !isBase64UrlText(parts[4])) {
    return std::nullopt;
  }
  auto nonce = b64uDecode(parts[3]);
  auto sealed = b64uDecode(parts[4]);
  if (!nonce || !sealed || nonce->size() != crypto::kGcmNonceSize ||
      sealed->size() < crypto::kGcmTagSize) {
    return std::nullopt;
  }
  return E2eRoomEnvelope{std::string(parts[1]), *epoch, std::move(*nonce), std::move(*sealed)};
}

std::optional<std::string> decryptRoomEnvelope(crypto::ByteView channelKey,
                                               const E2eRoomEnvelope& envelope,
                                               std::string_view channelId, int64_t epoch,
                                               std::string_view senderUserId) {
  if (channelKey.size() != kChannelKeySize || envelope.channelId != asciiLower(channelId) ||
      envelope.epoch != epoch || envelope.nonce.size() != crypto::kGcmNonceSize ||
      envelope.ciphertextAndTag.size() < crypto::kGcmTagSize) {
    return std::nullopt;
  }
  const auto opened = crypto::aes256GcmOpen(
      channelKey, envelope.nonce,
      crypto::asBytes(roomMessageAad(envelope.channelId, epoch, senderUserId)),
      envelope.ciphertextAndTag);
  if (!opened) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(opened->data()), opened->size());
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

bool isRoomEnvelope(std::string_view text) { return text.starts_with(kRoomPrefix); }

}  // namespace quatrima::e2e
