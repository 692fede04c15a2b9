/*
 * Writes and reads the dotted text frame around an AES-256-GCM payload, without knowing what the
 * two header parts mean. Reading takes three steps in order: splitEnvelope checks the shape of the
 * text, decodeSealed turns two parts into bytes, and openEnvelope verifies and decrypts them. Each
 * step returns nothing on bad input, so a caller can stop at the first failure.
 */
#include "app/services/e2e/e2e_envelope.h"

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_text.h"

namespace quatrima::e2e {
namespace {

// Base64url without padding turns 12 bytes into 16 characters, and the 16 bytes of a bare tag
// (empty plaintext) into 22.
constexpr size_t kNonceTextLength = 16;
constexpr size_t kMinSealedTextLength = 22;
constexpr size_t kMaxSealedTextLength = 11000;

bool isBase64UrlOfLength(std::string_view part, size_t min, size_t max) {
  return part.size() >= min && part.size() <= max && isBase64UrlText(part);
}

}  // namespace

std::string sealEnvelope(std::string_view tag, std::string_view first, std::string_view second,
                         crypto::ByteView key, std::string_view aad, std::string_view plaintext,
                         crypto::RandomSource& random) {
  // Drawn anew for each envelope: AES-GCM loses its protection when a nonce repeats under one key,
  // and a conversation key seals many messages.
  const crypto::Bytes nonce = random.bytes(crypto::kGcmNonceSize);
  const crypto::Bytes sealed =
      crypto::aes256GcmSeal(key, nonce, crypto::asBytes(aad), crypto::asBytes(plaintext));
  std::string envelope(tag);
  envelope += '.';
  envelope += first;
  envelope += '.';
  envelope += second;
  envelope += '.';
  envelope += b64uEncode(nonce);
  envelope += '.';
  envelope += b64uEncode(sealed);
  return envelope;
}

std::optional<EnvelopeParts> splitEnvelope(std::string_view text, std::string_view tag) {
  // Every valid envelope is ASCII, so bytes and UTF-16 units agree wherever it matters.
  if (text.size() > kMaxEnvelopeLength) return std::nullopt;
  std::string_view parts[5];
  if (!splitDotted(text, parts) || parts[0] != tag ||
      !isBase64UrlOfLength(parts[3], kNonceTextLength, kNonceTextLength) ||
      !isBase64UrlOfLength(parts[4], kMinSealedTextLength, kMaxSealedTextLength)) {
    return std::nullopt;
  }
  // These are views, so `text` must outlive the returned parts.
  return EnvelopeParts{parts[1], parts[2], parts[3], parts[4]};
}

std::optional<SealedPayload> decodeSealed(const EnvelopeParts& parts) {
  auto nonce = b64uDecode(parts.nonce);
  auto sealed = b64uDecode(parts.sealed);
  if (!nonce || !sealed || nonce->size() != crypto::kGcmNonceSize ||
      sealed->size() < crypto::kGcmTagSize) {
    return std::nullopt;
  }
  return SealedPayload{std::move(*nonce), std::move(*sealed)};
}

std::optional<std::string> openEnvelope(crypto::ByteView key, crypto::ByteView nonce,
                                        std::string_view aad, crypto::ByteView ciphertextAndTag) {
  const auto opened = crypto::aes256GcmOpen(key, nonce, crypto::asBytes(aad), ciphertextAndTag);
  if (!opened) return std::nullopt;
  // The bytes are authentic by now, but the sender may still have sealed something that is not
  // text, hence the separate UTF-8 check.
  std::string text(reinterpret_cast<const char*>(opened->data()), opened->size());
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

}  // namespace quatrima::e2e
