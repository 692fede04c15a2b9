// The frame both message envelopes share: "<tag>.<first>.<second>.<nonce>.<sealed>", at most
// 12000 characters, where <nonce> is the base64url of a 12-byte AES-GCM nonce (16 characters)
// and <sealed> that of the ciphertext followed by its 16-byte tag (22 to 11000 characters).
// Direct-message ("e2e1") and room ("e2g1") envelopes differ only in the two header parts, the
// key and the associated data, so the sealing, the frame checks and the opening live here once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/e2e/random_source.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e {

inline constexpr size_t kMaxEnvelopeLength = 12000;

// The parts of an envelope text that passed the frame checks; views into that text.
struct EnvelopeParts {
  std::string_view first;
  std::string_view second;
  std::string_view nonce;
  std::string_view sealed;
};

struct SealedPayload {
  crypto::Bytes nonce;             // 12 bytes
  crypto::Bytes ciphertextAndTag;  // at least 16 bytes
};

// Seals the UTF-8 bytes of `plaintext` with AES-256-GCM under `key`, a fresh nonce from
// `random` and `aad`, and writes the envelope text. Throws crypto::CryptoError for a key other
// than 32 bytes.
std::string sealEnvelope(std::string_view tag, std::string_view first, std::string_view second,
                         crypto::ByteView key, std::string_view aad, std::string_view plaintext,
                         crypto::RandomSource& random);

// The parts of `text`, or nothing unless it is at most 12000 characters of exactly five
// dot-separated parts, the first being `tag`, with nonce and sealed parts of base64url
// characters of the lengths above. The header parts are left to the caller.
std::optional<EnvelopeParts> splitEnvelope(std::string_view text, std::string_view tag);

// The decoded nonce and sealed parts; nothing unless they decode to a 12-byte nonce and at
// least the 16 bytes of a tag.
std::optional<SealedPayload> decodeSealed(const EnvelopeParts& parts);

// The plaintext of a sealed payload, or nothing when it does not open under `key` and `aad`
// (wrong key, other parties, tampering) or is not valid UTF-8.
std::optional<std::string> openEnvelope(crypto::ByteView key, crypto::ByteView nonce,
                                        std::string_view aad, crypto::ByteView ciphertextAndTag);

}  // namespace quatrima::e2e
