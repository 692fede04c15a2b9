/*
 * Serves random bytes from OpenSSL through the RandomSource interface; both buffer helpers go
 * through the virtual fill, so a replacement source changes their output too.
 */
#include "app/services/e2e/random_source.h"

#include <climits>

#include <openssl/rand.h>

#include "app/services/e2e/crypto_primitives.h"

namespace quatrima::crypto {
namespace {

class SecureRandom final : public RandomSource {
 public:
  void fill(std::span<uint8_t> out) override {
    while (!out.empty()) {
      // RAND_bytes takes its length as an int, so a larger buffer goes in pieces: 3,000,000,000
      // bytes become 2,147,483,647 and then 852,516,353.
      const size_t chunk = out.size() < static_cast<size_t>(INT_MAX) ? out.size() : INT_MAX;
      if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
        throw CryptoError("secure random generator failed");
      }
      out = out.subspan(chunk);
    }
  }
};

}  // namespace

Bytes RandomSource::bytes(size_t count) {
  Bytes out(count);
  fill(out);
  return out;
}

SecretBytes RandomSource::secretBytes(size_t count) {
  SecretBytes out(count);
  fill(out.span());
  return out;
}

RandomSource& secureRandom() {
  static SecureRandom random;
  return random;
}

}  // namespace quatrima::crypto
