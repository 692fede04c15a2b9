// Direct-message cryptography: base64url, key pairs and ids, conversation keys and the "e2e1."
// envelope, against the recorded vectors and the edge cases that matter.
#include <gtest/gtest.h>

#include "app/models/text_units.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_text.h"
#include "vector_support.h"

namespace quatrima::e2e::test {
namespace {

using crypto::Bytes;


// Encoding and decoding have separate lists, because the decoder must also refuse texts that no
// encoder produces.
TEST(Base64Url, Vectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "base64url.json");
  for (const auto& test : file.at("encode")) {
    SCOPED_TRACE(str(test.at("name")));
    EXPECT_EQ(b64uEncode(fromHex(str(test.at("bytes_hex")))), str(test.at("text")));
  }
  for (const auto& test : file.at("decode")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto decoded = b64uDecode(str(test.at("text")));
    if (test.at("valid").get<bool>()) {
      // ASSERT and not EXPECT, since the next line dereferences the result.
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(toHex(*decoded), str(test.at("bytes_hex")));
    } else {
      EXPECT_FALSE(decoded.has_value());
    }
  }
}

// "QQ" holds 12 bits, 010000 010000: one byte, 0x41, and four spare zero bits. "QR" ends in
// 010001, so its spare bits are 0001. Accepting it would give the same byte two spellings. In
// "QUJ=", J is 001001 and leaves the spare bits 01, and "=" is not in the base64url alphabet.
TEST(Base64Url, RefusesStrayBitsInTheLastCharacter) {
  EXPECT_TRUE(b64uDecode("QQ").has_value());
  EXPECT_FALSE(b64uDecode("QR").has_value());
  EXPECT_FALSE(b64uDecode("QUJ=").has_value());
}

TEST(E2eKeys, KeyPairsFromRecordedRandomBytes) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "dm_keys.json");
  for (const auto& test : file.at("key_pairs")) {
    SCOPED_TRACE(str(test.at("name")));
    // Replaying recorded bytes in place of real randomness makes key generation repeatable, so
    // private key, public key and id can all be compared exactly.
    ReplayRandom random(fromHex(str(test.at("random_hex"))));
    const auto created = std::chrono::system_clock::time_point(std::chrono::hours(500000));
    const E2eKey key = generateE2eKey(created, random);
    // Generation must use up the recorded bytes; drawing fewer would leave some over.
    EXPECT_TRUE(random.exhausted());
    EXPECT_EQ(toHex(key.privateKey), str(test.at("private_key_hex")));
    EXPECT_EQ(toHex(key.publicKey), str(test.at("public_key_hex")));
    EXPECT_EQ(key.id, str(test.at("key_id")));
    EXPECT_EQ(key.created, toE2eTime(created));
  }
  for (const auto& test : file.at("key_ids")) {
    SCOPED_TRACE(str(test.at("name")));
    const Bytes publicKey = fromHex(str(test.at("public_key_hex")));
    // The digest is checked on its own, so a fault in hashing shows apart from one in the id.
    EXPECT_EQ(toHex(crypto::sha256(publicKey)), str(test.at("sha256_hex")));
    EXPECT_EQ(e2eKeyId(publicKey), str(test.at("key_id")));
    EXPECT_EQ(e2eKeyId(publicKey).size(), kKeyIdLength);
  }
}

TEST(E2eKeys, GeneratedKeysAreFreshAndWellFormed) {
  const E2eKey a = generateE2eKey(std::chrono::system_clock::now());
  const E2eKey b = generateE2eKey(std::chrono::system_clock::now());
  EXPECT_NE(a.id, b.id);
  for (const E2eKey* key : {&a, &b}) {
    EXPECT_EQ(key->id.size(), 12u);
    // The id is unpadded, and 12 base64url characters carry 72 bits, which is 9 whole bytes.
    EXPECT_EQ(key->id.find('='), std::string::npos);
    EXPECT_EQ(key->id, e2eKeyId(key->publicKey));
    // Recomputing the public key from the private one shows that the two halves belong together.
    EXPECT_EQ(toHex(crypto::x25519PublicKey(key->privateKey)), toHex(key->publicKey));
  }
}

// Keys b and c share the time 30, so the list order decides: {a, b, c} gives b and {c, b, a} gives
// c. Comparing with "not older" instead of "newer" would let the last one win. An empty list has
// no current key.
TEST(E2eKeys, CurrentKeyIsTheNewestAndTheFirstOnEqualTimes) {
  const auto at = [](int seconds) { return E2eTime(std::chrono::seconds(seconds)); };
  E2eKey a = e2eKeyFromSeed(Bytes(32, 1), at(10));
  E2eKey b = e2eKeyFromSeed(Bytes(32, 2), at(30));
  E2eKey c = e2eKeyFromSeed(Bytes(32, 3), at(30));
  EXPECT_FALSE(currentKeyOf({}).has_value());
  EXPECT_EQ(currentKeyOf({a, b, c})->id, b.id);
  EXPECT_EQ(currentKeyOf({c, b, a})->id, c.id);
}

TEST(E2eConversationKey, Vectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "dm_conversation_keys.json");
  for (const auto& test : file.at("cases")) {
    SCOPED_TRACE(str(test.at("name")));
    if (!test.at("valid").get<bool>()) {
      EXPECT_THROW(e2eConversationKey(str(test.at("my_key_id")), fromHex(str(test.at("my_private_key_hex"))),
                                      str(test.at("my_user_id")), str(test.at("peer_key_id")),
                                      fromHex(str(test.at("peer_public_key_hex"))),
                                      str(test.at("peer_user_id"))),
                   crypto::CryptoError);
      // A refused case is recorded in other fields and has no "a" and "b" sides to read.
      continue;
    }
    const auto& a = test.at("a");
    const auto& b = test.at("b");
    // The raw X25519 secret is checked before the derived keys, so a failure shows which stage
    // went wrong.
    EXPECT_EQ(toHex(crypto::x25519(fromHex(str(a.at("private_key_hex"))), fromHex(str(b.at("public_key_hex"))))),
              str(test.at("shared_secret_hex")));
    // Derives the key as one participant sees it: own private key and user id, and the other's
    // public key and user id. Swapping the two arguments gives the view of the other side.
    const auto derive = [](const nlohmann::json& me, const nlohmann::json& peer) {
      return toHex(e2eConversationKey(str(me.at("key_id")), fromHex(str(me.at("private_key_hex"))),
                                      str(me.at("user_id")), str(peer.at("key_id")),
                                      fromHex(str(peer.at("public_key_hex"))), str(peer.at("user_id"))));
    };
    EXPECT_EQ(conversationInfo(str(a.at("key_id")), str(a.at("user_id")), str(b.at("key_id")), str(b.at("user_id"))),
              str(test.at("from_a").at("info")));
    EXPECT_EQ(conversationInfo(str(b.at("key_id")), str(b.at("user_id")), str(a.at("key_id")), str(a.at("user_id"))),
              str(test.at("from_b").at("info")));
    const std::string fromA = derive(a, b);
    const std::string fromB = derive(b, a);
    EXPECT_EQ(fromA, str(test.at("from_a").at("conversation_key_hex")));
    EXPECT_EQ(fromB, str(test.at("from_b").at("conversation_key_hex")));
    // The outcome is compared with a recorded flag and not simply expected to be true, so a vector
    // can also describe two sides that end up with different keys.
    EXPECT_EQ(fromA == fromB, test.at("same_key_both_sides").get<bool>());
  }
}

TEST(E2eConversationKey, SameFromBothSidesAndUnderSwappedUserIds) {
  const E2eKey a = generateE2eKey(std::chrono::system_clock::now());
  const E2eKey b = generateE2eKey(std::chrono::system_clock::now());
  // The caller's own key comes first and the peer's second, so the two calls list the same facts
  // in opposite order. The names split at "ş" and "z", the pair whose order the UTF-16 test pins.
  const auto fromA = e2eConversationKey(a.id, a.privateKey, "ayşe", b.id, b.publicKey, "ayza");
  const auto fromB = e2eConversationKey(b.id, b.privateKey, "ayza", a.id, a.publicKey, "ayşe");
  EXPECT_EQ(fromA, fromB);
  // The user ids name the owners of the key pairs: giving each side the other's id describes a
  // different conversation, but the two ends still agree with each other.
  const auto swappedA = e2eConversationKey(a.id, a.privateKey, "ayza", b.id, b.publicKey, "ayşe");
  const auto swappedB = e2eConversationKey(b.id, b.privateKey, "ayşe", a.id, a.publicKey, "ayza");
  EXPECT_EQ(swappedA, swappedB);
  EXPECT_NE(swappedA, fromA);
}

TEST(E2eConversationKey, RefusesALowOrderPeerKey) {
  const E2eKey a = generateE2eKey(std::chrono::system_clock::now());
  const Bytes zeroPoint(32, 0);
  // The id passed in is the true id of the zero point, so the refusal comes from the point itself
  // and not from an id that does not match.
  EXPECT_THROW(e2eConversationKey(a.id, a.privateKey, "a", e2eKeyId(zeroPoint), zeroPoint, "b"),
               crypto::CryptoError);
}

TEST(Utf16Order, ComparesCodeUnitsNotCodePoints) {
  // "Z" is 0x5A and "a" is 0x61, so upper case sorts first and no case folding takes place.
  EXPECT_LT(compareUtf16("Zed", "amy"), 0);
  EXPECT_LT(compareUtf16("user1", "user10"), 0);
  // "z" is 0x7A and "ş" is 0x15F. Turkish alphabetical order would put them the other way round,
  // so a locale-aware compare must not be used.
  EXPECT_LT(compareUtf16("ayza", "ayşe"), 0);
  // The first surrogate 0xD83D is below 0xFF5E, although the code point 0x1F600 is above it. A
  // plain compare of the UTF-8 bytes would also give the opposite answer, as 0xF0 is above 0xEF.
  EXPECT_LT(compareUtf16("u\xF0\x9F\x98\x80", "u\xEF\xBD\x9E"), 0);  // U+1F600 < U+FF5E in UTF-16
  EXPECT_EQ(compareUtf16("same", "same"), 0);
  EXPECT_GT(compareUtf16("b", "a"), 0);
  // One unit for "a", two for the emoji's surrogate pair and one for the euro sign make 4, against
  // 8 bytes in UTF-8.
  EXPECT_EQ(utf16Length("a\xF0\x9F\x98\x80\xE2\x82\xAC"), 4u);
}

TEST(E2eEnvelope, EncryptVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "dm_envelopes.json");
  for (const auto& test : file.at("encrypt")) {
    SCOPED_TRACE(str(test.at("name")));
    // The recorded nonce replaces the random one, which makes the whole envelope text predictable.
    ReplayRandom random(fromHex(str(test.at("nonce_hex"))));
    const std::string envelope = encryptE2eEnvelope(
        fromHex(str(test.at("conversation_key_hex"))), str(test.at("plaintext")),
        str(test.at("recipient_key_id")), str(test.at("recipient_user_id")),
        str(test.at("sender_key_id")), str(test.at("sender_user_id")), random);
    EXPECT_EQ(envelope, str(test.at("envelope")));
    // Mind the order of arguments: messageAad takes the sender first, while encryptE2eEnvelope
    // takes the recipient's ids before the sender's.
    EXPECT_EQ(messageAad(str(test.at("sender_user_id")), str(test.at("recipient_user_id"))),
              str(test.at("associated_data")));
  }
  for (const auto& test : file.at("encrypt_rejected")) {
    SCOPED_TRACE(str(test.at("name")));
    // EXPECT_THROW would check only the type, and the message text matters here too. An exception
    // of another type passes this catch and fails the test.
    try {
      encryptE2eEnvelope(fromHex(str(test.at("conversation_key_hex"))), str(test.at("plaintext")),
                         str(test.at("recipient_key_id")), str(test.at("recipient_user_id")),
                         str(test.at("sender_key_id")), str(test.at("sender_user_id")));
      ADD_FAILURE() << "no error raised";
    } catch (const E2eArgumentError& error) {
      EXPECT_EQ(std::string(error.what()), str(test.at("error")));
    }
  }
}

TEST(E2eEnvelope, ParseVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "dm_envelopes.json");
  for (const auto& test : file.at("parse")) {
    SCOPED_TRACE(str(test.at("name")));
    const std::string text = str(test.at("text"));
    // Recognising an envelope and parsing it are recorded separately, so a text may look like an
    // envelope and still be refused by the parser.
    EXPECT_EQ(isE2eEnvelope(text), test.at("is_envelope").get<bool>());
    const auto envelope = parseE2eEnvelope(text);
    if (!test.at("valid").get<bool>()) {
      EXPECT_FALSE(envelope.has_value());
      continue;
    }
    ASSERT_TRUE(envelope.has_value());
    const auto& result = test.at("result");
    EXPECT_EQ(envelope->senderKeyId, str(result.at("sender_key_id")));
    EXPECT_EQ(envelope->recipientKeyId, str(result.at("recipient_key_id")));
    EXPECT_EQ(toHex(envelope->nonce), str(result.at("nonce_hex")));
    EXPECT_EQ(toHex(envelope->ciphertextAndTag), str(result.at("ciphertext_and_tag_hex")));
  }
}

TEST(E2eEnvelope, DecryptVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "dm_envelopes.json");
  for (const auto& test : file.at("decrypt")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto envelope = parseE2eEnvelope(str(test.at("envelope")));
    // Each recorded text must parse, also in the failing cases, so that the refusal below is known
    // to come from decryption.
    ASSERT_TRUE(envelope.has_value());
    const auto plaintext = decryptE2eEnvelope(*envelope, fromHex(str(test.at("conversation_key_hex"))),
                                              str(test.at("recipient_user_id")),
                                              str(test.at("sender_user_id")));
    if (test.at("valid").get<bool>()) {
      ASSERT_TRUE(plaintext.has_value());
      EXPECT_EQ(*plaintext, str(test.at("plaintext")));
    } else {
      EXPECT_FALSE(plaintext.has_value());
    }
  }
}

// 2000 characters are accepted and 2001 refused. The two refusals have different types: too long a
// text is an E2eArgumentError, and a 16-byte key is a CryptoError.
TEST(E2eEnvelope, RoundTripWithFreshNoncesAndDirectionBinding) {
  const Bytes key(32, 7);
  const std::string limit(2000, 'x');
  const std::string first = encryptE2eEnvelope(key, limit, "ose42P-FsaI4", "bob", "QUgo9FH0DNQR", "alice");
  const std::string second = encryptE2eEnvelope(key, limit, "ose42P-FsaI4", "bob", "QUgo9FH0DNQR", "alice");
  // The inputs are identical, so only a new nonce can make the envelopes differ. Reusing a nonce
  // under one key would break AES-GCM.
  EXPECT_NE(first, second);
  const auto envelope = parseE2eEnvelope(first);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(decryptE2eEnvelope(*envelope, key, "bob", "alice"), limit);
  // The user ids enter the associated data in a fixed order. Exchanging them fails authentication
  // even with the right key, so a message cannot be turned back on its sender.
  EXPECT_FALSE(decryptE2eEnvelope(*envelope, key, "alice", "bob").has_value());
  EXPECT_THROW(encryptE2eEnvelope(key, limit + "x", "ose42P-FsaI4", "bob", "QUgo9FH0DNQR", "alice"),
               E2eArgumentError);
  EXPECT_THROW(encryptE2eEnvelope(Bytes(16, 7), "hi", "ose42P-FsaI4", "bob", "QUgo9FH0DNQR", "alice"),
               crypto::CryptoError);
}

}  // namespace
}  // namespace quatrima::e2e::test
