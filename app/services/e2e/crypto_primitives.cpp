/*
 * Wraps OpenSSL calls so that operations take byte views and hand back owned buffers, with library
 * failures turned into one exception type. Opening AES-GCM data and verifying Ed25519 signatures
 * differ: there a rejected input is an ordinary outcome, told through the return value. Fetched
 * algorithms are shared by the whole process, while contexts belong to one call, one object or one
 * thread. The one-shot HKDF and X25519 functions build a temporary object of the matching class
 * and use it once.
 */
#include "app/services/e2e/crypto_primitives.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace quatrima::crypto {
namespace {

// OpenSSL wants non-null pointers even for empty inputs in a few places.
const uint8_t kEmpty[1] = {0};

const uint8_t* ptr(ByteView bytes) { return bytes.empty() ? kEmpty : bytes.data(); }

// A failed OpenSSL call leaves entries in the thread's error queue; drop them so that they are
// not mistaken for the failure of some later, unrelated call on this thread.
[[noreturn]] void fail(const char* what) {
  ERR_clear_error();
  throw CryptoError(what);
}

// Several OpenSSL calls take lengths as int, where a larger size would turn into a wrong or
// negative number.
int intLength(size_t size) {
  if (size > static_cast<size_t>(INT_MAX)) fail("input too large");
  return static_cast<int>(size);
}

// These deleters let unique_ptr release OpenSSL objects on every way out of a function, including
// the exceptions thrown by fail().
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Algorithms are fetched once per process: an implicit fetch on every call costs more than a
// whole small AES-GCM operation. The fetched objects are immutable and shared by all threads.
const EVP_CIPHER* aes256Gcm() {
  // A local static is initialised once even when threads race for it. A null result is kept as
  // well, so after a failed fetch each later call fails too.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (cipher == nullptr) fail("AES-256-GCM is not available");
  return cipher;
}

EVP_MAC* hmacSha256() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) fail("HMAC is not available");
  return mac;
}

const EVP_MD* sha256Md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) fail("SHA-256 is not available");
  return md;
}

// Imports a raw X25519 public key. The import context is kept per thread: creating a key
// through EVP_PKEY_new_raw_public_key looks the key type up again on every call.
Pkey x25519PublicKeyObject(ByteView publicKey) {
  // Created on a thread's first import and freed when that thread ends. The init call below runs
  // again before each import.
  thread_local PkeyCtx importer(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
  if (!importer || EVP_PKEY_fromdata_init(importer.get()) != 1) {
    fail("X25519 is not available");
  }
  // The parameter type holds a non-const pointer for reading and writing alike; the import only
  // reads the key, hence the const_cast.
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(publicKey.data()),
                                        publicKey.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(importer.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1 || key == nullptr) {
    fail("X25519 public key rejected");
  }
  return Pkey(key);
}

CipherCtx newCipherCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) fail("out of memory");
  return ctx;
}

}  // namespace

Bytes sha256(ByteView data) {
  Bytes out(kSha256Size);
  unsigned int length = 0;
  if (EVP_Digest(ptr(data), data.size(), out.data(), &length, sha256Md(), nullptr) != 1 ||
      length != kSha256Size) {
    fail("SHA-256 failed");
  }
  return out;
}

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, sha256Md(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here. Freeing
    // null is allowed, which covers a failed allocation.
    EVP_MD_CTX_free(ctx_);
    fail("SHA-256 failed");
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

void Sha256Stream::update(ByteView data) {
  if (ctx_ == nullptr || EVP_DigestUpdate(ctx_, ptr(data), data.size()) != 1) fail("SHA-256 failed");
}

Bytes Sha256Stream::finish() {
  Bytes out(kSha256Size);
  unsigned int length = 0;
  const bool done = ctx_ != nullptr && EVP_DigestFinal_ex(ctx_, out.data(), &length) == 1;
  // The context goes before the result is checked, so the stream is spent even when finishing
  // failed. The null pointer makes a later update() or finish() throw and leaves the destructor
  // nothing to free.
  EVP_MD_CTX_free(ctx_);
  ctx_ = nullptr;
  if (!done || length != kSha256Size) fail("SHA-256 failed");
  return out;
}

SecretBytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, size_t length) {
  return HkdfSha256().derive(inputKeyMaterial, salt, info, length);
}

HkdfSha256::HkdfSha256() : mac_(EVP_MAC_CTX_new(hmacSha256())) {
  // The digest is looked up here, once for every derivation of this object.
  char digest[] = "SHA256";
  // A length of 0 tells OpenSSL to measure the string itself.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (mac_ == nullptr || EVP_MAC_CTX_set_params(mac_, params) != 1) {
    EVP_MAC_CTX_free(mac_);
    fail("HKDF is not available");
  }
}

HkdfSha256::~HkdfSha256() { EVP_MAC_CTX_free(mac_); }

void HkdfSha256::hmac(ByteView key, std::initializer_list<ByteView> pieces, uint8_t* out) {
  // A key is always given (an empty one as a non-null pointer): without one, the library
  // would keep the previous derivation's key.
  bool ok = EVP_MAC_init(mac_, ptr(key), key.size(), nullptr) == 1;
  // The pieces run together with no separator, so "ab", "c" and "a", "bc" give the same result.
  // Callers for whom the boundaries matter must encode them in the pieces.
  for (ByteView piece : pieces) {
    ok = ok && (piece.empty() || EVP_MAC_update(mac_, piece.data(), piece.size()) == 1);
  }
  size_t written = 0;
  if (!ok || EVP_MAC_final(mac_, out, &written, kSha256Size) != 1 || written != kSha256Size) {
    fail("HKDF failed");
  }
}

SecretBytes HkdfSha256::derive(ByteView inputKeyMaterial, ByteView salt, ByteView info, size_t length) {
  // The block number in the expand step is a single byte starting at 1, so at most 255 blocks
  // exist: 255 * 32 = 8160 bytes. This check also keeps the cast of the counter below from
  // wrapping.
  if (length == 0 || length > 255 * kSha256Size) fail("invalid HKDF output length");
  // Extract. An absent salt means HashLen zero bytes, which HMAC treats exactly like an empty key.
  SecretBytes pseudorandomKey(kSha256Size);
  // The salt is the HMAC key here and the input key material is the message, not the other way
  // round.
  hmac(salt, {inputKeyMaterial}, pseudorandomKey.data());
  // Expand: block i is HMAC(PRK, block i-1 | info | i), the first without a previous block.
  SecretBytes out(length);
  SecretBytes block(kSha256Size);
  // For a length of 42, block 1 supplies 32 bytes and block 2 the remaining 10; the rest of block
  // 2 is dropped.
  for (size_t done = 0, counter = 1; done < length; ++counter) {
    const uint8_t index = static_cast<uint8_t>(counter);
    const ByteView previous = counter == 1 ? ByteView() : block.view();
    // The previous block and the output are the same buffer. That works only because hmac() takes
    // in all the pieces before it writes the result, so the order inside hmac() must stay.
    hmac(pseudorandomKey, {previous, info, ByteView(&index, 1)}, block.data());
    const size_t take = std::min(kSha256Size, length - done);
    std::copy_n(block.data(), take, out.data() + done);
    done += take;
  }
  return out;
}

SecretBytes pbkdf2HmacSha256(ByteView password, ByteView salt, uint32_t iterations, size_t length) {
  if (iterations == 0 || length == 0) fail("invalid PBKDF2 parameters");
  // OpenSSL takes the iteration count as an int.
  if (iterations > static_cast<uint32_t>(INT_MAX)) fail("too many PBKDF2 iterations");
  SecretBytes out(length);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(ptr(password)), intLength(password.size()),
                        ptr(salt), intLength(salt.size()), static_cast<int>(iterations),
                        sha256Md(), intLength(length), out.data()) != 1) {
    fail("PBKDF2 failed");
  }
  return out;
}

Bytes aes256GcmSeal(ByteView key, ByteView nonce, ByteView associatedData, ByteView plaintext) {
  if (key.size() != kAesKeySize) fail("AES-256-GCM needs a 32-byte key");
  // The nonce is used as given and is not part of the result, so the caller must keep it for
  // opening. It must never repeat under the same key: GCM would then lose both secrecy and
  // authenticity.
  if (nonce.size() != kGcmNonceSize) fail("AES-GCM needs a 12-byte nonce");
  CipherCtx ctx = newCipherCtx();
  // GCM ciphertext is as long as the plaintext, so 10 bytes of plaintext give 10 + 16 = 26 bytes.
  Bytes out(plaintext.size() + kGcmTagSize);
  int length = 0;
  int total = 0;
  bool ok = EVP_EncryptInit_ex2(ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) == 1;
  if (ok && !associatedData.empty()) {
    // A null output pointer marks the input as associated data, which the tag covers but which is
    // not encrypted. It has to be fed before any plaintext.
    ok = EVP_EncryptUpdate(ctx.get(), nullptr, &length, associatedData.data(),
                           intLength(associatedData.size())) == 1;
  }
  if (ok && !plaintext.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), out.data(), &length, plaintext.data(),
                           intLength(plaintext.size())) == 1;
    total = length;
  }
  // GCM has no bytes left to write at this point, but the tag can be read only after the final
  // call.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &length) == 1;
  total += length;
  ok = ok && static_cast<size_t>(total) == plaintext.size() &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kGcmTagSize),
                           out.data() + total) == 1;
  if (!ok) fail("AES-GCM encryption failed");
  return out;
}

std::optional<SecretBytes> aes256GcmOpen(ByteView key, ByteView nonce, ByteView associatedData,
                                         ByteView ciphertextAndTag) {
  // Checking the sizes up front makes the int casts below exact, and an oversized input gives an
  // empty result here where sealing would throw.
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize ||
      ciphertextAndTag.size() < kGcmTagSize ||
      ciphertextAndTag.size() > static_cast<size_t>(INT_MAX) ||
      associatedData.size() > static_cast<size_t>(INT_MAX)) {
    return std::nullopt;
  }
  // An input of exactly 16 bytes is a tag alone. It is valid and opens to an empty plaintext if
  // the tag verifies.
  const size_t cipherSize = ciphertextAndTag.size() - kGcmTagSize;
  CipherCtx ctx = newCipherCtx();
  // Decryption fills this buffer before the tag has been checked. It must not leave the function
  // until the final call succeeds; on failure it is dropped as secret bytes.
  SecretBytes out(cipherSize);
  int length = 0;
  int total = 0;
  bool ok = EVP_DecryptInit_ex2(ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr) == 1;
  if (ok && !associatedData.empty()) {
    ok = EVP_DecryptUpdate(ctx.get(), nullptr, &length, associatedData.data(),
                           static_cast<int>(associatedData.size())) == 1;
  }
  if (ok && cipherSize > 0) {
    ok = EVP_DecryptUpdate(ctx.get(), out.data(), &length, ciphertextAndTag.data(),
                           static_cast<int>(cipherSize)) == 1;
    total = length;
  }
  // The tag has to be in place before the final call checks it.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kGcmTagSize),
                                 const_cast<uint8_t*>(ciphertextAndTag.data() + cipherSize)) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), out.data() + total, &length) == 1;
  if (!ok || static_cast<size_t>(total + length) != cipherSize) {
    // This path does not go through fail(), so the error queue has to be cleared here.
    ERR_clear_error();
    return std::nullopt;
  }
  return out;
}

SecretBytes x25519Clamp(ByteView seed) {
  if (seed.size() != kX25519KeySize) fail("X25519 needs a 32-byte private key");
  SecretBytes scalar(seed);
  // The scalar is little-endian. Clearing the low three bits of byte 0 makes it a multiple of 8;
  // in byte 31, bit 254 is set and bit 255 cleared. A seed of all 0xFF bytes gets 0xF8 as its
  // first byte and 0x7F as its last.
  scalar.data()[0] &= 0xF8;
  scalar.data()[31] |= 0x40;
  scalar.data()[31] &= 0x7F;
  return scalar;
}

X25519PrivateKey::X25519PrivateKey(ByteView privateKey) {
  if (privateKey.size() != kX25519KeySize) fail("X25519 needs a 32-byte private key");
  key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size());
  if (key_ == nullptr) fail("X25519 private key rejected");
  derive_ = EVP_PKEY_CTX_new(key_, nullptr);
  if (derive_ == nullptr || EVP_PKEY_derive_init(derive_) != 1) {
    // The destructor will not run after a throw from here, so both objects are freed by hand; the
    // context may be null.
    EVP_PKEY_CTX_free(derive_);
    EVP_PKEY_free(key_);
    fail("X25519 key agreement unavailable");
  }
}

X25519PrivateKey::~X25519PrivateKey() {
  EVP_PKEY_CTX_free(derive_);
  EVP_PKEY_free(key_);
}

X25519PrivateKey::X25519PrivateKey(X25519PrivateKey&& other) noexcept
    : key_(other.key_), derive_(other.derive_) {
  // The source is left with two null pointers: its destructor frees nothing, and its publicKey()
  // and agree() throw.
  other.key_ = nullptr;
  other.derive_ = nullptr;
}

X25519PrivateKey& X25519PrivateKey::operator=(X25519PrivateKey&& other) noexcept {
  // Without this check, moving an object onto itself would free the key and then null the only
  // pointers to it.
  if (this != &other) {
    EVP_PKEY_CTX_free(derive_);
    EVP_PKEY_free(key_);
    key_ = other.key_;
    derive_ = other.derive_;
    other.key_ = nullptr;
    other.derive_ = nullptr;
  }
  return *this;
}

Bytes X25519PrivateKey::publicKey() const {
  Bytes out(kX25519KeySize);
  // The length goes in as the room available and comes back as the number of bytes written.
  size_t length = out.size();
  if (key_ == nullptr || EVP_PKEY_get_raw_public_key(key_, out.data(), &length) != 1 ||
      length != kX25519KeySize) {
    fail("X25519 public key unavailable");
  }
  return out;
}

// Although const, this changes the shared derivation context: each call replaces the peer set by
// the one before. Two threads must therefore not call it on the same object at once.
SecretBytes X25519PrivateKey::agree(ByteView peerPublicKey) const {
  if (derive_ == nullptr) fail("X25519 key moved away");
  if (peerPublicKey.size() != kX25519KeySize) fail("X25519 needs a 32-byte public key");
  const Pkey peer = x25519PublicKeyObject(peerPublicKey);
  SecretBytes secret(kX25519KeySize);
  size_t length = secret.size();
  // Every 32-byte string is a valid X25519 public key, so the separate public-key check adds
  // nothing; the derivation itself refuses a result of all zeros, which is what a low-order
  // peer point gives.
  if (EVP_PKEY_derive_set_peer_ex(derive_, peer.get(), 0) != 1 ||
      EVP_PKEY_derive(derive_, secret.data(), &length) != 1 || length != kX25519KeySize) {
    fail("X25519 key agreement failed");
  }
  return secret;
}

Bytes x25519PublicKey(ByteView privateKey) { return X25519PrivateKey(privateKey).publicKey(); }

SecretBytes x25519(ByteView privateKey, ByteView peerPublicKey) {
  return X25519PrivateKey(privateKey).agree(peerPublicKey);
}

bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
  if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) {
    return false;
  }
  // A failed key import or context allocation also ends as false, so false means "not verified"
  // and does not prove that the signature is wrong.
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  // Ed25519 hashes internally: no digest, one-shot verification only.
  const bool verified =
      key && ctx &&
      EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) == 1 &&
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), ptr(message), message.size()) == 1;
  if (!verified) ERR_clear_error();
  return verified;
}

}  // namespace quatrima::crypto
