// Where every random byte of the end-to-end layer comes from. Production code always draws from
// the process-wide secure generator; tests hand in a source that replays recorded bytes so that
// known answers can be reproduced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "app/services/e2e/secret_bytes.h"

namespace quatrima::crypto {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills the whole buffer or throws CryptoError.
  virtual void fill(std::span<uint8_t> out) = 0;

  Bytes bytes(size_t count);
  SecretBytes secretBytes(size_t count);
};

// OpenSSL's generator; safe to call from any thread.
RandomSource& secureRandom();

}  // namespace quatrima::crypto
