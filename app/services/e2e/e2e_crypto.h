// Direct-message cryptography: key pairs, the key of one conversation, and the "e2e1."
// envelope of a direct message. Stateless; every function may run on any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/e2e/e2e_envelope.h"
#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/random_source.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e {

// HKDF salt of conversation keys; every client must use the same text.
inline constexpr std::string_view kDirectMessageSalt = "quatrima-e2e-dm-v1";

// A new key pair created now (the time comes from the current scheduler).
E2eKey generateE2eKey();
E2eKey generateE2eKey(std::chrono::system_clock::time_point now,
                      crypto::RandomSource& random = crypto::secureRandom());
// The key pair whose private scalar is the clamped seed.
E2eKey e2eKeyFromSeed(crypto::ByteView seed, E2eTime created);

// The 32-byte key shared by the two sides of a conversation. Both sides derive the same key:
// the side whose user id sorts first (UTF-16 order; on equal ids the own side) is named first.
// Throws crypto::CryptoError for keys of the wrong size or a low-order peer key.
crypto::SecretBytes e2eConversationKey(std::string_view myKeyId, crypto::ByteView myPrivateKey,
                                       std::string_view myUserId, std::string_view peerKeyId,
                                       crypto::ByteView peerPublicKey, std::string_view peerUserId);
// The HKDF info text of the above.
std::string conversationInfo(std::string_view myKeyId, std::string_view myUserId,
                             std::string_view peerKeyId, std::string_view peerUserId);

struct E2eEnvelope {
  std::string senderKeyId;
  std::string recipientKeyId;
  crypto::Bytes nonce;             // 12 bytes
  crypto::Bytes ciphertextAndTag;  // at least 16 bytes
};

// Throws E2eArgumentError ("Düz metin 2000 karakteri aşıyor.") for more than 2000 UTF-16 units
// and crypto::CryptoError for a key other than 32 bytes.
std::string encryptE2eEnvelope(crypto::ByteView conversationKey, std::string_view plaintext,
                               std::string_view recipientKeyId, std::string_view recipientUserId,
                               std::string_view senderKeyId, std::string_view senderUserId,
                               crypto::RandomSource& random = crypto::secureRandom());

// Nothing unless the text is exactly "e2e1.<12>.<12>.<16>.<22..11000>" of base64url characters
// (at most 12000 characters) with a 12-byte nonce and at least 16 bytes of ciphertext and tag.
std::optional<E2eEnvelope> parseE2eEnvelope(std::string_view text);

// The plaintext, or nothing on any failure (wrong key, other users, tampering, invalid UTF-8).
std::optional<std::string> decryptE2eEnvelope(const E2eEnvelope& envelope,
                                              crypto::ByteView conversationKey,
                                              std::string_view recipientUserId,
                                              std::string_view senderUserId);

bool isE2eEnvelope(std::string_view text);

// "e2e1|" + sender + "|" + recipient: the same for both directions' readers of one message.
std::string messageAad(std::string_view senderUserId, std::string_view recipientUserId);

}  // namespace quatrima::e2e
