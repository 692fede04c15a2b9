/*
 * Shares channel keys between members and seals room messages under them. A channel key is valid
 * for one epoch of one channel; for each recipient an X25519 agreement and HKDF give a wrap key,
 * and AES-GCM seals the channel key under it. unwrapChannelKey repeats the same derivation from
 * the recipient's side, after which the channel key opens the room envelopes of that epoch.
 * Channel, epoch and user ids go into each derivation and associated data, so both sides must pass
 * identical values. Bad arguments throw when sealing, whereas reading functions return nothing for
 * input that does not fit.
 */
#include "app/services/e2e/e2e_room_crypto.h"

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_envelope.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/last_in_first_place.h"

namespace quatrima::e2e {
namespace {

constexpr std::string_view kRoomTag = "e2g1";
// This is kRoomTag plus the separating dot, so the two have to change together. With the dot, a
// longer tag such as "e2g12" does not match.
constexpr std::string_view kRoomPrefix = "e2g1.";
constexpr size_t kChannelIdLength = 36;
constexpr size_t kMaxEpochDigits = 9;
// Decoded size of a wrapped key: the nonce, a ciphertext as long as the channel key (GCM adds no
// padding) and the tag.
constexpr size_t kWrappedBytes = crypto::kGcmNonceSize + kChannelKeySize + crypto::kGcmTagSize;

// The info text names the channel, the epoch and both parties with their key ids, so one X25519
// secret gives a different wrap key for each combination. The HKDF object comes from the caller,
// which lets one instance serve many recipients.
crypto::SecretBytes wrapKeyFromSecret(crypto::HkdfSha256& hkdf, const crypto::SecretBytes& shared,
                                      std::string_view channel, int64_t epoch, std::string_view sharerUserId,
                                      std::string_view sharerKeyId, std::string_view recipientUserId,
                                      std::string_view recipientKeyId) {
  const std::string info =
      channelWrapInfo(channel, epoch, sharerUserId, sharerKeyId, recipientUserId, recipientKeyId);
  return hkdf.derive(shared, crypto::asBytes(kChannelKeySalt), crypto::asBytes(info), kChannelKeySize);
}

void checkWrapArguments(crypto::ByteView channelKey, int64_t epoch, crypto::ByteView recipientPublicKey) {
  if (channelKey.size() != kChannelKeySize) throw E2eArgumentError(kChannelKeySizeMessage);
  if (epoch < 1) throw E2eArgumentError(kEpochTooSmallMessage);
  if (recipientPublicKey.size() != crypto::kX25519KeySize) throw E2eArgumentError(kRecipientKeySizeMessage);
}

// The channel key to wrap, once the arguments are checked (before the own key is loaded).
crypto::SecretBytes checkedChannelKey(crypto::ByteView channelKey, int64_t epoch, const E2eKey& ownKey) {
  // The own public key stands in for the recipient key, as no recipient is known yet at this
  // point. The keys of the actual recipients are not covered by this check.
  checkWrapArguments(channelKey, epoch, ownKey.publicKey);
  return crypto::SecretBytes(channelKey);
}

// The wrap key for one recipient under an already loaded own private key; `channel` is
// lower-cased. Throws CryptoError for a low-order recipient key.
crypto::SecretBytes recipientWrapKey(const crypto::X25519PrivateKey& ownPrivate, crypto::HkdfSha256& hkdf,
                                     std::string_view channel, int64_t epoch, std::string_view recipientKeyId,
                                     crypto::ByteView recipientPublicKey, std::string_view recipientUserId,
                                     std::string_view ownKeyId, std::string_view ownUserId) {
  // X25519 gives the same secret to both sides: own private key with the recipient's public key
  // here, and the reverse in unwrapChannelKey.
  const crypto::SecretBytes shared = ownPrivate.agree(recipientPublicKey);
  return wrapKeyFromSecret(hkdf, shared, channel, epoch, ownUserId, ownKeyId, recipientUserId, recipientKeyId);
}

// The wrapped channel key as it travels: base64url of the nonce, the ciphertext and the tag.
std::string sealWrapped(const crypto::SecretBytes& wrapKey, crypto::ByteView nonce, std::string_view channel,
                        int64_t epoch, std::string_view recipientUserId, crypto::ByteView channelKey) {
  // The nonce goes first because the reader cuts the decoded bytes at a fixed offset,
  // kGcmNonceSize, and hands the rest to GCM as ciphertext and tag.
  crypto::Bytes out(nonce.begin(), nonce.end());
  const crypto::Bytes sealed = crypto::aes256GcmSeal(
      wrapKey, nonce, crypto::asBytes(channelWrapAad(channel, epoch, recipientUserId)), channelKey);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return b64uEncode(out);
}

// Upper-case letters are refused, which matches the lower-cased channel ids that
// encryptRoomEnvelope writes. Only the length and the characters are checked, not where the
// hyphens stand.
bool isChannelIdPart(std::string_view part) {
  if (part.size() != kChannelIdLength) return false;
  for (char c : part) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

// The first digit must be 1 to 9, so zero and leading zeros are refused and an epoch has a single
// spelling: "12" gives 12, "012" gives nothing. At most nine digits are taken, so the largest
// value is 999999999 and the sum below cannot overflow.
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

// "<label><lower-cased channel>|<epoch>|<user id>": the binding to one channel's epoch that
// every derivation and associated data of channel keys and room messages starts with.
std::string channelEpochText(std::string_view label, std::string_view channelId, int64_t epoch,
                             std::string_view userId) {
  // For the label "e2g1|", channel "AB", epoch 3 and user "u" the result is "e2g1|ab|3|u". Any
  // change to this layout makes existing wrapped keys and messages impossible to open.
  std::string text(label);
  text += asciiLower(channelId);
  text += '|';
  text += std::to_string(epoch);
  text += '|';
  text += userId;
  return text;
}

// Who gets a share of a new epoch, in share order: every distinct valid member (a later entry of
// the same user replaces an earlier one in place) and always the own user under the own
// current key. The worker-built shares (epoch_share_builder) follow the same rule.
std::vector<ChannelKeyMember> epochShareRecipients(const std::vector<ChannelKeyMember>& members,
                                                   const E2eKey& ownKey, std::string_view ownUserId) {
  LastInFirstPlace<std::string, ChannelKeyMember> ordered;
  // An entry without a user id, with a key of the wrong size or with a key id that does not belong
  // to its key is passed over. It therefore does not displace an earlier valid entry of the same
  // user.
  for (const ChannelKeyMember& member : members) {
    if (!member.userId.empty() && member.publicKey.size() == crypto::kX25519KeySize &&
        member.keyId == e2eKeyId(member.publicKey)) {
      ordered.put(member.userId, member);
    }
  }
  // The creator always gets a share of its own key, under its current key pair.
  ordered.put(std::string(ownUserId), ChannelKeyMember{std::string(ownUserId), ownKey.id, ownKey.publicKey});
  return std::move(ordered).take();
}

}  // namespace

// The key id is recomputed from the decoded public key instead of being taken on trust, so a
// member that is returned has a key of the right size and an id that belongs to it.
std::optional<ChannelKeyMember> ChannelKeyMember::tryFromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  ChannelKeyMember member;
  member.userId = json_read::readText(value, {"userId"});
  member.keyId = json_read::readText(value, {"keyId"});
  const std::string publicKeyText = json_read::readText(value, {"publicKey"});
  if (member.userId.empty() || member.keyId.empty() || publicKeyText.empty()) return std::nullopt;
  auto publicKey = b64uDecode(publicKeyText);
  if (!publicKey || publicKey->size() != crypto::kX25519KeySize ||
      e2eKeyId(*publicKey) != member.keyId) {
    return std::nullopt;
  }
  member.publicKey = std::move(*publicKey);
  return member;
}

// ordered_json keeps the fields in the order they are set here; plain nlohmann::json would sort
// them by name.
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

// With an empty label the text starts at the channel, for example "ab|3|s|sk|r|rk" for sharer s
// with key sk and recipient r with key rk. The sharer comes before the recipient on both sides,
// whichever of them is computing.
std::string channelWrapInfo(std::string_view channelId, int64_t epoch, std::string_view sharerUserId,
                            std::string_view sharerKeyId, std::string_view recipientUserId,
                            std::string_view recipientKeyId) {
  std::string info = channelEpochText("", channelId, epoch, sharerUserId);
  for (std::string_view part : {sharerKeyId, recipientUserId, recipientKeyId}) {
    info += '|';
    info += part;
  }
  return info;
}

// The label differs from that of roomMessageAad, so a wrapped key and a room message never have
// the same associated data, even for the same channel, epoch and user.
std::string channelWrapAad(std::string_view channelId, int64_t epoch, std::string_view recipientUserId) {
  return channelEpochText("e2g1-wrap|", channelId, epoch, recipientUserId);
}

std::string roomMessageAad(std::string_view channelId, int64_t epoch, std::string_view senderUserId) {
  return channelEpochText("e2g1|", channelId, epoch, senderUserId);
}

// Works for either party, since the agreement is symmetric and the roles come only from the sharer
// and recipient arguments. The sharer passes its private key with the recipient's public key, the
// recipient does the reverse, and both get the same wrap key.
crypto::SecretBytes deriveChannelWrapKey(std::string_view channelId, int64_t epoch,
                                         crypto::ByteView ownPrivateKey,
                                         std::string_view recipientKeyId,
                                         std::string_view recipientUserId,
                                         crypto::ByteView otherPublicKey,
                                         std::string_view sharerKeyId,
                                         std::string_view sharerUserId) {
  const crypto::SecretBytes shared = crypto::x25519(ownPrivateKey, otherPublicKey);
  crypto::HkdfSha256 hkdf;
  return wrapKeyFromSecret(hkdf, shared, asciiLower(channelId), epoch, sharerUserId, sharerKeyId,
                           recipientUserId, recipientKeyId);
}

std::string wrapChannelKey(std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
                           std::string_view recipientKeyId, crypto::ByteView recipientPublicKey,
                           std::string_view recipientUserId, const E2eKey& ownKey,
                           std::string_view ownUserId, crypto::RandomSource& random) {
  // Sizes and epoch are checked before the private key is loaded, so a bad argument shows up as
  // E2eArgumentError and not as a failure inside the cryptography.
  checkWrapArguments(channelKey, epoch, recipientPublicKey);
  const crypto::X25519PrivateKey ownPrivate(ownKey.privateKey);
  crypto::HkdfSha256 hkdf;
  const std::string channel = asciiLower(channelId);
  // A low-order recipient key makes this throw CryptoError to the caller, unlike
  // EpochShareWrapper::wrap, which leaves out such a member.
  const crypto::SecretBytes wrapKey = recipientWrapKey(ownPrivate, hkdf, channel, epoch, recipientKeyId,
                                                       recipientPublicKey, recipientUserId, ownKey.id, ownUserId);
  return sealWrapped(wrapKey, random.bytes(crypto::kGcmNonceSize), channel, epoch, recipientUserId, channelKey);
}

std::optional<crypto::SecretBytes> unwrapChannelKey(std::string_view channelId, int64_t epoch,
                                                    const E2eKey& ownKey, std::string_view ownUserId,
                                                    std::string_view sharerKeyId,
                                                    crypto::ByteView sharerPublicKey,
                                                    std::string_view sharerUserId,
                                                    std::string_view wrapped) {
  // Loading the private key is inside the try as well, so a CryptoError raised there also ends as
  // an empty result. Callers with many keys to unwrap can load the private key once and use the
  // other overload.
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
  // These checks come before any key agreement. The sharer's key id has to be the one computed
  // from its public key, so a mismatched pair is refused without trying to decrypt.
  if (epoch < 1 || wrapped.size() != kWrappedKeyLength || !isBase64UrlText(wrapped) ||
      sharerPublicKey.size() != crypto::kX25519KeySize || e2eKeyId(sharerPublicKey) != sharerKeyId) {
    return std::nullopt;
  }
  const auto bytes = b64uDecode(wrapped);
  // The exact size is what keeps the cuts at kGcmNonceSize below within the buffer.
  if (!bytes || bytes->size() != kWrappedBytes) return std::nullopt;
  try {
    const std::string channel = asciiLower(channelId);
    const crypto::SecretBytes shared = ownPrivate.agree(sharerPublicKey);
    crypto::HkdfSha256 hkdf;
    // The roles are those of the sealing side: the sharer's ids come first and the own ids take
    // the recipient's place. Swapping them would give another wrap key, and the tag check would
    // fail.
    const crypto::SecretBytes wrapKey =
        wrapKeyFromSecret(hkdf, shared, channel, epoch, sharerUserId, sharerKeyId, ownUserId, ownKeyId);
    const crypto::ByteView all(*bytes);
    auto key = crypto::aes256GcmOpen(wrapKey, all.first(crypto::kGcmNonceSize),
                                     crypto::asBytes(channelWrapAad(channel, epoch, ownUserId)),
                                     all.subspan(crypto::kGcmNonceSize));
    // An intact tag proves only that the sharer's side sealed these bytes, so the length is still
    // checked before they are used as a channel key.
    if (!key || key->size() != kChannelKeySize) return std::nullopt;
    return key;
  } catch (const crypto::CryptoError&) {
    return std::nullopt;
  }
}

// Members are initialised in the order the class declares them, not in the order of this list.
// channelKey_ has to be declared before ownPrivate_ for the argument check to run before the
// private key is loaded.
EpochShareWrapper::EpochShareWrapper(std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
                                     const E2eKey& ownKey, std::string_view ownUserId)
    : channel_(asciiLower(channelId)),
      channelKey_(checkedChannelKey(channelKey, epoch, ownKey)),
      epoch_(epoch),
      ownKeyId_(ownKey.id),
      ownUserId_(ownUserId),
      ownPrivate_(ownKey.privateKey) {}

// Works in two passes: first the wrap keys for the members that can have one, then one draw of
// nonces and the sealing. sharedWith and wrapKeys stay parallel, with entry i of both belonging to
// the same member. If B in [A, B, C] has a low-order key, they hold A and C, two nonces are drawn,
// and C is sealed with the second.
std::vector<ChannelEpochShare> EpochShareWrapper::wrap(const std::vector<ChannelKeyMember>& recipients,
                                                       crypto::RandomSource& random) {
  // Pointers into the caller's vector, which stays unchanged during this call, so no member has to
  // be copied.
  std::vector<const ChannelKeyMember*> sharedWith;
  std::vector<crypto::SecretBytes> wrapKeys;
  sharedWith.reserve(recipients.size());
  wrapKeys.reserve(recipients.size());
  for (const ChannelKeyMember& member : recipients) {
    try {
      wrapKeys.push_back(recipientWrapKey(ownPrivate_, hkdf_, channel_, epoch_, member.keyId, member.publicKey,
                                          member.userId, ownKeyId_, ownUserId_));
    } catch (const crypto::CryptoError&) {
      // A published low-order key gives a secret everyone knows: such a member gets no share.
      if (member.userId == ownUserId_) throw;
      // Skipping here also skips the push to sharedWith, which keeps the two lists aligned. For
      // the own user the error is passed on instead, so the creator does not end up with an epoch
      // that lacks its own share.
      continue;
    }
    sharedWith.push_back(&member);
  }
  // The nonces in one draw, in share order: a draw per share costs more than its sealing.
  const crypto::Bytes nonces = random.bytes(crypto::kGcmNonceSize * wrapKeys.size());
  std::vector<ChannelEpochShare> shares;
  shares.reserve(wrapKeys.size());
  for (std::size_t i = 0; i < wrapKeys.size(); ++i) {
    const ChannelKeyMember& member = *sharedWith[i];
    // Share i takes the bytes from i * kGcmNonceSize on, so no two shares use the same part of the
    // draw.
    const crypto::ByteView nonce = crypto::ByteView(nonces).subspan(i * crypto::kGcmNonceSize, crypto::kGcmNonceSize);
    shares.push_back({member.userId, member.keyId, sealWrapped(wrapKeys[i], nonce, channel_, epoch_, member.userId, channelKey_)});
  }
  return shares;
}

// Takes the recipients as given, without dropping duplicates or adding the own user;
// buildChannelEpochShares does that first. The wrapper lives for this one call, so the private key
// is loaded once for the whole list.
std::vector<ChannelEpochShare> wrapEpochShares(std::string_view channelId, crypto::ByteView channelKey,
                                               int64_t epoch, const std::vector<ChannelKeyMember>& recipients,
                                               const E2eKey& ownKey, std::string_view ownUserId,
                                               crypto::RandomSource& random) {
  return EpochShareWrapper(channelId, channelKey, epoch, ownKey, ownUserId).wrap(recipients, random);
}

std::vector<ChannelEpochShare> buildChannelEpochShares(
    std::string_view channelId, crypto::ByteView channelKey, int64_t epoch,
    const std::vector<ChannelKeyMember>& members, const E2eKey& ownKey, std::string_view ownUserId,
    crypto::RandomSource& random) {
  return wrapEpochShares(channelId, channelKey, epoch, epochShareRecipients(members, ownKey, ownUserId), ownKey,
                         ownUserId, random);
}

// The length limit counts UTF-16 units, not bytes or characters: an emoji outside the basic plane
// takes four bytes in UTF-8 but counts as two units.
std::string encryptRoomEnvelope(std::string_view channelId, crypto::ByteView channelKey,
                                int64_t epoch, std::string_view plaintext,
                                std::string_view senderUserId, crypto::RandomSource& random) {
  if (channelKey.size() != kChannelKeySize) throw E2eArgumentError(kChannelKeySizeMessage);
  if (epoch < 1) throw E2eArgumentError(kEpochTooSmallMessage);
  if (utf16Length(plaintext) > kMaxPlaintextUnits) throw E2eArgumentError(kPlaintextTooLongMessage);
  // The lower-cased id goes into the envelope itself as well as the associated data, since
  // parseRoomEnvelope accepts no upper-case letters.
  const std::string channel = asciiLower(channelId);
  return sealEnvelope(kRoomTag, channel, std::to_string(epoch), channelKey,
                      roomMessageAad(channel, epoch, senderUserId), plaintext, random);
}

// Checks the form only. The channel and epoch in the result are claims of the text until
// decryptRoomEnvelope has compared them and the tag has been verified.
std::optional<E2eRoomEnvelope> parseRoomEnvelope(std::string_view text) {
  const auto parts = splitEnvelope(text, kRoomTag);
  if (!parts || !isChannelIdPart(parts->first)) return std::nullopt;
  const auto epoch = parseEpochPart(parts->second);
  if (!epoch) return std::nullopt;
  auto payload = decodeSealed(*parts);
  if (!payload) return std::nullopt;
  return E2eRoomEnvelope{std::string(parts->first), *epoch, std::move(payload->nonce),
                         std::move(payload->ciphertextAndTag)};
}

std::optional<std::string> decryptRoomEnvelope(crypto::ByteView channelKey,
                                               const E2eRoomEnvelope& envelope,
                                               std::string_view channelId, int64_t epoch,
                                               std::string_view senderUserId) {
  // The envelope must name the channel and epoch the caller expects, so a message copied into
  // another channel is refused before decryption. The size checks cover envelopes that were not
  // made by parseRoomEnvelope.
  if (channelKey.size() != kChannelKeySize || envelope.channelId != asciiLower(channelId) ||
      envelope.epoch != epoch || envelope.nonce.size() != crypto::kGcmNonceSize ||
      envelope.ciphertextAndTag.size() < crypto::kGcmTagSize) {
    return std::nullopt;
  }
  // The sender is not a field of the envelope but comes from the caller and enters the associated
  // data, so a message attributed to another user does not open.
  return openEnvelope(channelKey, envelope.nonce,
                      roomMessageAad(envelope.channelId, epoch, senderUserId),
                      envelope.ciphertextAndTag);
}

// A quick test of the prefix alone: "e2g1." by itself passes here, yet parseRoomEnvelope returns
// nothing for it.
bool isRoomEnvelope(std::string_view text) { return text.starts_with(kRoomPrefix); }

}  // namespace quatrima::e2e
