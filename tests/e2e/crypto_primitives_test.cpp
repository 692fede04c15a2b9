// The primitives against Wycheproof: valid cases must give the recorded output, invalid ones
// must fail.
#include <gtest/gtest.h>

#include "app/services/e2e/crypto_primitives.h"
#include "vector_support.h"

namespace quatrima::e2e::test {
namespace {

using crypto::Bytes;
using crypto::ByteView;

// A case without a "flags" entry makes at() throw, which fails the test instead of counting as
// "flag not set".
bool hasFlag(const nlohmann::json& test, std::string_view flag) {
  for (const auto& f : test.at("flags")) {
    if (f.get<std::string>() == flag) return true;
  }
  return false;
}

TEST(CryptoPrimitivesWycheproof, Aes256GcmWith96BitNonceAnd128BitTag) {
  QUATRIMA_LOAD_VECTORS(file, "wycheproof", "aes_gcm_test.json");
  int checked = 0;
  for (const auto& group : file.at("testGroups")) {
    // The file gives sizes in bits: 256, 96 and 128 are a 32-byte key, a 12-byte nonce and a
    // 16-byte tag. Groups of other sizes are skipped, because the functions take only this
    // combination; the next test covers the refusal.
    if (group.at("keySize") != 256 || group.at("ivSize") != 96 || group.at("tagSize") != 128) continue;
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const Bytes key = fromHex(test.at("key").get<std::string>());
      const Bytes iv = fromHex(test.at("iv").get<std::string>());
      const Bytes aad = fromHex(test.at("aad").get<std::string>());
      const Bytes msg = fromHex(test.at("msg").get<std::string>());
      Bytes sealed = fromHex(test.at("ct").get<std::string>());
      const Bytes tag = fromHex(test.at("tag").get<std::string>());
      // The vectors record ciphertext and tag apart, while seal returns and open expects one
      // buffer with the tag at the end.
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      // Opening is tried for valid and invalid cases alike and must report failure through an
      // empty result. An exception would end the test here.
      const auto opened = crypto::aes256GcmOpen(key, iv, aad, sealed);
      if (test.at("result") == "valid") {
        EXPECT_EQ(toHex(crypto::aes256GcmSeal(key, iv, aad, msg)), toHex(sealed));
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(toHex(*opened), toHex(msg));
      } else {
        EXPECT_FALSE(opened.has_value());
      }
      ++checked;
    }
  }
  // If the size filter matched no group, the loops would pass without checking anything. The count
  // turns that into a failure.
  EXPECT_GT(checked, 60);
}

// The two directions refuse bad sizes differently: seal throws CryptoError, while open returns no
// value. Callers of open therefore need one check for a wrong size and for a failed tag.
TEST(CryptoPrimitivesWycheproof, AesGcmRefusesOtherKeyAndNonceSizes) {
  const Bytes key16(16, 1), key32(32, 1), nonce12(12, 2), nonce16(16, 2);
  EXPECT_THROW(crypto::aes256GcmSeal(key16, nonce12, {}, {}), crypto::CryptoError);
  EXPECT_THROW(crypto::aes256GcmSeal(key32, nonce16, {}, {}), crypto::CryptoError);
  const Bytes sealed = crypto::aes256GcmSeal(key32, nonce12, {}, {});
  EXPECT_TRUE(crypto::aes256GcmOpen(key32, nonce12, {}, sealed).has_value());
  EXPECT_FALSE(crypto::aes256GcmOpen(key16, nonce12, {}, sealed).has_value());
  // Sealing an empty message gives only the 16-byte tag, so 15 bytes cannot even hold a tag. The
  // length has to be checked before the tag is split off, or the subtraction 15 - 16 would wrap
  // around.
  EXPECT_FALSE(crypto::aes256GcmOpen(key32, nonce12, {}, ByteView(sealed).first(15)).has_value());
}

// Acceptable cases: a low-order peer point gives the all-zero secret, which we refuse (anyone
// can compute it); every other acceptable case (twist points, non-canonical encodings) must
// give the recorded secret like a valid one.
TEST(CryptoPrimitivesWycheproof, X25519) {
  QUATRIMA_LOAD_VECTORS(file, "wycheproof", "x25519_test.json");
  int checked = 0;
  for (const auto& group : file.at("testGroups")) {
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const Bytes priv = fromHex(test.at("private").get<std::string>());
      const Bytes pub = fromHex(test.at("public").get<std::string>());
      const std::string expected = test.at("shared").get<std::string>();
      const std::string result = test.at("result").get<std::string>();
      // 64 hex digits stand for the 32 bytes of the shared secret.
      const bool zeroSecret = expected == std::string(64, '0');
      if (result == "invalid" || zeroSecret) {
        EXPECT_THROW(crypto::x25519(priv, pub), crypto::CryptoError);
        // A zero secret in a case not marked invalid must carry the matching flag. This keeps the
        // zero test above from quietly sending other cases down the refusal branch.
        EXPECT_TRUE(result == "invalid" || hasFlag(test, "ZeroSharedSecret"));
      } else {
        EXPECT_EQ(toHex(crypto::x25519(priv, pub)), expected);
      }
      ++checked;
    }
  }
  // The exact count also fails when a replaced vector file has more or fewer cases, so the number
  // has to be updated together with the file.
  EXPECT_EQ(checked, 518);
}

TEST(CryptoPrimitivesWycheproof, Ed25519Verification) {
  QUATRIMA_LOAD_VECTORS(file, "wycheproof", "ed25519_test.json");
  int checked = 0;
  for (const auto& group : file.at("testGroups")) {
    // The public key belongs to the group and is shared by its tests; message and signature change
    // with each case.
    const Bytes publicKey = fromHex(group.at("publicKey").at("pk").get<std::string>());
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const bool verified = crypto::ed25519Verify(publicKey, fromHex(test.at("msg").get<std::string>()),
                                                  fromHex(test.at("sig").get<std::string>()));
      // One comparison covers both directions: valid signatures must verify and the rest must give
      // false, without an exception.
      EXPECT_EQ(verified, test.at("result") == "valid");
      ++checked;
    }
  }
  EXPECT_EQ(checked, 151);
  // A key of 31 bytes is one short. The answer is false as for a bad signature, unlike
  // x25519Clamp, which throws on a wrong length.
  EXPECT_FALSE(crypto::ed25519Verify(Bytes(31, 0), {}, Bytes(64, 0)));
}

TEST(CryptoPrimitivesWycheproof, HkdfSha256) {
  QUATRIMA_LOAD_VECTORS(file, "wycheproof", "hkdf_sha256_test.json");
  int checked = 0;
  // Declared outside the loops on purpose, so that the same object lives through all groups.
  // Moving it inside would give each case a fresh object and check nothing about leftover state.
  crypto::HkdfSha256 reused;
  for (const auto& group : file.at("testGroups")) {
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      const Bytes ikm = fromHex(test.at("ikm").get<std::string>());
      const Bytes salt = fromHex(test.at("salt").get<std::string>());
      const Bytes info = fromHex(test.at("info").get<std::string>());
      const size_t size = test.at("size").get<size_t>();
      if (test.at("result") == "valid") {
        EXPECT_EQ(toHex(crypto::hkdfSha256(ikm, salt, info, size)), test.at("okm").get<std::string>());
        // One object through every case in turn: nothing of a derivation (such as its salt, or
        // its key when the next salt is empty) carries over into the next.
        EXPECT_EQ(toHex(reused.derive(ikm, salt, info, size)), test.at("okm").get<std::string>());
      } else {
        EXPECT_THROW(crypto::hkdfSha256(ikm, salt, info, size), crypto::CryptoError);
        // The reused object stays in service after a refusal, so a valid case that follows also
        // checks that a failed derivation leaves nothing behind.
        EXPECT_THROW(reused.derive(ikm, salt, info, size), crypto::CryptoError);
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 86);
}

TEST(CryptoPrimitivesWycheproof, Pbkdf2HmacSha256) {
  QUATRIMA_LOAD_VECTORS(file, "wycheproof", "pbkdf2_hmacsha256_test.json");
  int checked = 0;
  for (const auto& group : file.at("testGroups")) {
    for (const auto& test : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()));
      // There is no branch for failing cases here. Should the file ever gain one, the test stops
      // at it instead of comparing against a wrong expectation.
      ASSERT_EQ(test.at("result"), "valid");
      const auto derived = crypto::pbkdf2HmacSha256(fromHex(test.at("password").get<std::string>()),
                                                    fromHex(test.at("salt").get<std::string>()),
                                                    test.at("iterationCount").get<uint32_t>(),
                                                    test.at("dkLen").get<size_t>());
      EXPECT_EQ(toHex(derived), test.at("dk").get<std::string>());
      ++checked;
    }
  }
  EXPECT_EQ(checked, 60);
}

TEST(CryptoPrimitives, Sha256AndClamping) {
  EXPECT_EQ(toHex(crypto::sha256({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // With all bits set, the cleared ones show. In the first byte the low three bits go, 0xFF to
  // 0xF8, and in the last byte the top bit goes, 0xFF to 0x7F.
  const auto clamped = crypto::x25519Clamp(Bytes(32, 0xFF));
  EXPECT_EQ(clamped.data()[0], 0xF8);
  EXPECT_EQ(clamped.data()[31], 0x7F);
  EXPECT_THROW(crypto::x25519Clamp(Bytes(31, 0)), crypto::CryptoError);
}

TEST(CryptoPrimitives, Sha256StreamMatchesTheOneShotDigestAcrossPieces) {
  std::string text(200000, '\0');
  // The pattern repeats after 251 bytes, a prime, so it does not line up with 64-byte blocks, and
  // a block that is lost, repeated or swapped changes the digest. The first values are 0, 131 and
  // 11, since 262 % 251 = 11.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 131 % 251);
  crypto::Sha256Stream stream;
  // Pieces of uneven sizes around the 64-byte block, an empty one among them, then the rest.
  size_t at = 0;
  // The stream position after each piece is 0, 1, 64, 128, 193 and 10192. So the buffer is filled
  // exactly to a block, passes a whole block straight after that, and then runs one byte over. The
  // last update gets the remaining 189808 bytes.
  for (size_t piece : {0, 1, 63, 64, 65, 9999}) {
    stream.update(crypto::asBytes(std::string_view(text).substr(at, piece)));
    at += piece;
  }
  stream.update(crypto::asBytes(std::string_view(text).substr(at)));
  EXPECT_EQ(toHex(stream.finish()), toHex(crypto::sha256(crypto::asBytes(text))));
  // finish() ends the stream; a second call must throw and not return a digest of leftover state.
  EXPECT_THROW(stream.finish(), crypto::CryptoError);
}

TEST(CryptoPrimitives, SecureRandomGivesFreshBytes) {
  const Bytes a = crypto::secureRandom().bytes(32);
  const Bytes b = crypto::secureRandom().bytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two equal draws of 32 random bytes are so unlikely that equality means a fixed or repeated
  // source.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quatrima::e2e::test
