/*
 * Turns direct messages into envelope text and back, under a key that both users derive for
 * themselves. A sender calls e2eConversationKey and then encryptE2eEnvelope; a reader calls
 * parseE2eEnvelope, picks the key pair by the two key ids found there, derives the same key and
 * calls decryptE2eEnvelope. The shared frame functions do the sealing and splitting, while the
 * code here adds the key id check, the length limit and the associated data.
 */
#include "app/services/e2e/e2e_crypto.h"

#include "app/models/text_units.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_text.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::e2e {
namespace {

constexpr std::string_view kEnvelopeTag = "e2e1";
// The dot belongs to the prefix, so a text such as "e2e10.x" does not count as an envelope.
constexpr std::string_view kEnvelopePrefix = "e2e1.";

bool isKeyIdPart(std::string_view part) {
  return part.size() == kKeyIdLength && isBase64UrlText(part);
}

}  // namespace

E2eKey e2eKeyFromSeed(crypto::ByteView seed, E2eTime created) {
  E2eKey key;
  key.privateKey = crypto::x25519Clamp(seed);
  key.publicKey = crypto::x25519PublicKey(key.privateKey);
  key.id = e2eKeyId(key.publicKey);
  key.created = created;
  return key;
}

E2eKey generateE2eKey(std::chrono::system_clock::time_point now, crypto::RandomSource& random) {
  const crypto::SecretBytes seed = random.secretBytes(crypto::kX25519KeySize);
  return e2eKeyFromSeed(seed, toE2eTime(now));
}

E2eKey generateE2eKey() { return generateE2eKey(qtk::Scheduler::current().wallNow()); }

std::string conversationInfo(std::string_view myKeyId, std::string_view myUserId,
                             std::string_view peerKeyId, std::string_view peerUserId) {
  // Both ends must build the same text: the pair of the id that sorts first goes first.
  const bool peerFirst = compareUtf16(myUserId, peerUserId) > 0;
  std::string info;
  // Users "a" and "b" with key ids K1 and K2 give "a|K1|b|K2", whichever of the two builds it.
  const auto append = [&info](std::string_view userId, std::string_view keyId) {
    if (!info.empty()) info += '|';
    info += userId;
    info += '|';
    info += keyId;
  };
  if (peerFirst) {
    append(peerUserId, peerKeyId);
    append(myUserId, myKeyId);
  } else {
    append(myUserId, myKeyId);
    append(peerUserId, peerKeyId);
  }
  return info;
}

crypto::SecretBytes e2eConversationKey(std::string_view myKeyId, crypto::ByteView myPrivateKey,
                                       std::string_view myUserId, std::string_view peerKeyId,
                                       crypto::ByteView peerPublicKey, std::string_view peerUserId) {
  // The raw X25519 result only feeds HKDF; the info text ties the derived key to both user ids and
  // both key ids.
  const crypto::SecretBytes shared = crypto::x25519(myPrivateKey, peerPublicKey);
  const std::string info = conversationInfo(myKeyId, myUserId, peerKeyId, peerUserId);
  return crypto::hkdfSha256(shared, crypto::asBytes(kDirectMessageSalt), crypto::asBytes(info), 32);
}

std::string messageAad(std::string_view senderUserId, std::string_view recipientUserId) {
  // Direction matters: "e2e1|a|b" and "e2e1|b|a" differ, so a message from a to b does not open as
  // one from b to a, although both directions share the conversation key.
  std::string aad = "e2e1|";
  aad += senderUserId;
  aad += '|';
  aad += recipientUserId;
  return aad;
}

std::string encryptE2eEnvelope(crypto::ByteView conversationKey, std::string_view plaintext,
                               std::string_view recipientKeyId, std::string_view recipientUserId,
                               std::string_view senderKeyId, std::string_view senderUserId,
                               crypto::RandomSource& random) {
  // Exactly 2000 units pass. At three UTF-8 bytes per unit at most, that is 6000 bytes, with the
  // tag 6016, or 8022 base64url characters, which stays below the frame's limit of 11000.
  if (utf16Length(plaintext) > kMaxPlaintextUnits) throw E2eArgumentError(kPlaintextTooLongMessage);
  return sealEnvelope(kEnvelopeTag, senderKeyId, recipientKeyId, conversationKey,
                      messageAad(senderUserId, recipientUserId), plaintext, random);
}

std::optional<E2eEnvelope> parseE2eEnvelope(std::string_view text) {
  const auto parts = splitEnvelope(text, kEnvelopeTag);
  // splitEnvelope leaves the header parts unchecked, so both key ids are checked here. Sender
  // first, recipient second is the order encryptE2eEnvelope writes.
  if (!parts || !isKeyIdPart(parts->first) || !isKeyIdPart(parts->second)) return std::nullopt;
  auto payload = decodeSealed(*parts);
  if (!payload) return std::nullopt;
  return E2eEnvelope{std::string(parts->first), std::string(parts->second),
                     std::move(payload->nonce), std::move(payload->ciphertextAndTag)};
}

std::optional<std::string> decryptE2eEnvelope(const E2eEnvelope& envelope,
                                              crypto::ByteView conversationKey,
                                              std::string_view recipientUserId,
                                              std::string_view senderUserId) {
  // The parameters name the recipient first but messageAad takes the sender first; swapping them
  // makes every genuine message fail to open.
  return openEnvelope(conversationKey, envelope.nonce, messageAad(senderUserId, recipientUserId),
                      envelope.ciphertextAndTag);
}

// A quick look at the prefix only: a text that passes may still be refused by parseE2eEnvelope.
bool isE2eEnvelope(std::string_view text) { return text.starts_with(kEnvelopePrefix); }

}  // namespace quatrima::e2e
