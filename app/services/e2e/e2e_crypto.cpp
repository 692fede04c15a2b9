#include "app/services/e2e/e2e_crypto.h"

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_text.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::e2e {
namespace {

constexpr std::string_view kEnvelopePrefix = "e2e1.";
constexpr size_t kNonceTextLength = 16;
constexpr size_t kMinCipherTextLength = 22;
constexpr size_t kMaxCipherTextLength = 11000;

bool isBase64UrlOfLength(std::string_view part, size_t min, size_t max) {
  return part.size() >= min && part.size() <= max && isBase64UrlText(part);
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
  const crypto::SecretBytes shared = crypto::x25519(myPrivateKey, peerPublicKey);
  const std::string info = conversationInfo(myKeyId, myUserId, peerKeyId, peerUserId);
  return crypto::hkdfSha256(shared, crypto::asBytes(kDirectMessageSalt), crypto::asBytes(info), 32);
}

std::string messageAad(std::string_view senderUserId, std::string_view recipientUserId) {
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
  if (utf16Length(plaintext) > kMaxPlaintextUnits) throw E2eArgumentError(kPlaintextTooLongMessage);
  const crypto::Bytes nonce = random.bytes(crypto::kGcmNonceSize);
  const crypto::Bytes sealed =
      crypto::aes256GcmSeal(conversationKey, nonce, crypto::asBytes(messageAad(senderUserId, recipientUserId)),
                            crypto::asBytes(plaintext));
  std::string envelope(kEnvelopePrefix);
  envelope += senderKeyId;
  envelope += '.';
  envelope += recipientKeyId;
  envelope += '.';
  envelope += b64uEncode(nonce);
  envelope += '.';
  envelope += b64uEncode(sealed);
  return envelope;
}

std::optional<E2eEnvelope> parseE2eEnvelope(std::string_view text) {
  // Every valid envelope is ASCII, so bytes and UTF-16 units agree wherever it matters.
  if (text.size() > kMaxEnvelopeLength) return std::nullopt;
  std::string_view parts[5];
  if (!splitDotted(text, parts) || parts[0] != "e2e1" ||
      !isBase64UrlOfLength(parts[1], kKeyIdLength, kKeyIdLength) ||
      !isBase64UrlOfLength(parts[2], kKeyIdLength, kKeyIdLength) ||
      !isBase64UrlOfLength(parts[3], kNonceTextLength, kNonceTextLength) ||
      !isBase64UrlOfLength(parts[4], kMinCipherTextLength, kMaxCipherTextLength)) {
    return std::nullopt;
  }
  auto nonce = b64uDecode(parts[3]);
  auto sealed = b64uDecode(parts[4]);
  if (!nonce || !sealed || nonce->size() != crypto::kGcmNonceSize ||
      sealed->size() < crypto::kGcmTagSize) {
    return std::nullopt;
  }
  return E2eEnvelope{std::string(parts[1]), std::string(parts[2]), std::move(*nonce),
                     std::move(*sealed)};
}

std::optional<std::string> decryptE2eEnvelope(const E2eEnvelope& envelope,
                                              crypto::ByteView conversationKey,
                                              std::string_view recipientUserId,
                                              std::string_view senderUserId) {
  const auto opened = crypto::aes256GcmOpen(conversationKey, envelope.nonce,
                                            crypto::asBytes(messageAad(senderUserId, recipientUserId)),
                                            envelope.ciphertextAndTag);
  if (!opened) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(opened->data()), opened->size());
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

bool isE2eEnvelope(std::string_view text) { return text.starts_with(kEnvelopePrefix); }

}  // namespace quatrima::e2e
