// The cryptographic building blocks of the app, all through OpenSSL 3's EVP interface:
// SHA-256, HKDF-SHA-256, PBKDF2-HMAC-SHA-256, AES-256-GCM, X25519 and Ed25519 verification.
// Every function is stateless and may run on any thread. Secrets come back as SecretBytes so
// that they are wiped once the caller lets go of them; nothing here ever logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include "app/services/e2e/secret_bytes.h"

using EVP_PKEY = struct evp_pkey_st;
using EVP_PKEY_CTX = struct evp_pkey_ctx_st;
using EVP_MD_CTX = struct evp_md_ctx_st;
using EVP_MAC_CTX = struct evp_mac_ctx_st;

namespace quatrima::crypto {

// A failure of the cryptography library or an input it cannot work with (wrong key size...).
struct CryptoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kAesKeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;
inline constexpr size_t kX25519KeySize = 32;
inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

Bytes sha256(ByteView data);

// SHA-256 of data that arrives in pieces (a file too large to hold in memory at once).
// One object serves one thread at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(ByteView data);
  // The digest of everything given so far; the stream is spent afterwards. Throws CryptoError
  // when called twice.
  Bytes finish();

 private:
  EVP_MD_CTX* ctx_ = nullptr;
};

// RFC 5869 extract-then-expand. Throws CryptoError for a length of 0 or above 255 * 32.
SecretBytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, size_t length);

// HKDF-SHA-256 for many derivations in a row (a key wrapped for hundreds of members): the HMAC
// state is set up once, so a derivation looks nothing up in the library, whose lookups take
// locks shared by every thread. The state keeps the last derivation's key until the object
// goes, which wipes it. One object serves one thread at a time.
class HkdfSha256 {
 public:
  HkdfSha256();
  ~HkdfSha256();
  HkdfSha256(const HkdfSha256&) = delete;
  HkdfSha256& operator=(const HkdfSha256&) = delete;

  // As hkdfSha256.
  SecretBytes derive(ByteView inputKeyMaterial, ByteView salt, ByteView info, size_t length);

 private:
  // HMAC-SHA-256 of the concatenated pieces under `key`, into the 32 bytes at `out`.
  void hmac(ByteView key, std::initializer_list<ByteView> pieces, uint8_t* out);

  EVP_MAC_CTX* mac_ = nullptr;
};

// Throws CryptoError for 0 iterations or a length of 0.
SecretBytes pbkdf2HmacSha256(ByteView password, ByteView salt, uint32_t iterations, size_t length);

// AES-256-GCM with a 12-byte nonce; the result is the ciphertext followed by the 16-byte tag.
// Throws CryptoError when the key is not 32 bytes or the nonce not 12.
Bytes aes256GcmSeal(ByteView key, ByteView nonce, ByteView associatedData, ByteView plaintext);

// Opens ciphertext-and-tag. Nothing when the key is not 32 bytes, the nonce not 12, the input
// shorter than the tag, or the tag does not verify.
std::optional<SecretBytes> aes256GcmOpen(ByteView key, ByteView nonce, ByteView associatedData,
                                         ByteView ciphertextAndTag);

// RFC 7748 clamping of a 32-byte seed into an X25519 scalar; throws CryptoError for other sizes.
SecretBytes x25519Clamp(ByteView seed);

// One X25519 private key, loaded once for many key agreements (loading costs as much as one
// agreement, which matters when a key is wrapped for hundreds of members). One object serves
// one thread at a time.
class X25519PrivateKey {
 public:
  // Throws CryptoError unless the key is 32 bytes. The scalar is clamped before use.
  explicit X25519PrivateKey(ByteView privateKey);
  ~X25519PrivateKey();
  X25519PrivateKey(X25519PrivateKey&& other) noexcept;
  X25519PrivateKey& operator=(X25519PrivateKey&& other) noexcept;
  X25519PrivateKey(const X25519PrivateKey&) = delete;
  X25519PrivateKey& operator=(const X25519PrivateKey&) = delete;

  Bytes publicKey() const;

  // The 32-byte shared secret with a peer. Throws CryptoError when the peer key is not 32
  // bytes or is a low-order point (the secret would be all zeros and known to anyone).
  SecretBytes agree(ByteView peerPublicKey) const;

 private:
  EVP_PKEY* key_ = nullptr;
  EVP_PKEY_CTX* derive_ = nullptr;  // reused for every agreement of this key
};

// One-shot forms of the above.
Bytes x25519PublicKey(ByteView privateKey);
SecretBytes x25519(ByteView privateKey, ByteView peerPublicKey);

// True only for a valid Ed25519 signature (RFC 8032, canonical S) of the message under the
// 32-byte public key; false for every malformed input.
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

}  // namespace quatrima::crypto
