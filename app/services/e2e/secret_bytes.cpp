/*
 * Wipes and compares secret memory through OpenSSL, whose versions the optimiser cannot drop or
 * cut short at the first difference.
 */
#include "app/services/e2e/secret_bytes.h"

#include <string>

#include <openssl/crypto.h>

namespace quatrima::crypto {

void cleanse(void* data, size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

void cleanse(std::string& text) {
  cleanse(text.data(), text.size());
  text.clear();
}

bool equalBytes(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // An empty view may carry a null pointer, so it never reaches CRYPTO_memcmp.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SecretBytes::operator==(const SecretBytes& other) const { return equalBytes(view(), other.view()); }

}  // namespace quatrima::crypto
