/*
 * Turns a shared secret and a time into a six-digit code: the secret is decoded to bytes, the
 * number of the 30-second step is signed with them, and digits are cut from the digest. Checking a
 * code recomputes it for three neighbouring steps. No state is kept, and the time comes from the
 * caller.
 */
#include "devserver/totp.h"

#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "devserver/secrets.h"

namespace quatrima::devserver {
namespace {

// For "ME" the values 12 and 4 make 388 in ten bits; dropping the low two gives the byte 97.
// Leftover bits at the end are discarded.
std::optional<std::vector<unsigned char>> base32Decode(std::string_view text) {
  std::vector<unsigned char> out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == ' ') continue;
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a';
    if (c >= '2' && c <= '7') value = c - '2' + 26;
    if (value < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<unsigned>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xff));
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> totpCode(std::string_view base32Secret, std::int64_t unixSeconds) {
  const auto key = base32Decode(base32Secret);
  if (!key) return std::nullopt;
  std::uint64_t counter = static_cast<std::uint64_t>(unixSeconds / 30);
  unsigned char message[8];
  // Filled from the last byte back, so the counter is big-endian whatever the host's byte order.
  for (int i = 7; i >= 0; --i) {
    message[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key->data(), static_cast<int>(key->size()), message, sizeof message, digest, &length) == nullptr) {
    return std::nullopt;
  }
  // At most 15, so the four bytes read end by index 18 of SHA-1's 20.
  const int offset = digest[length - 1] & 0x0f;
  const std::uint32_t binary = (static_cast<std::uint32_t>(digest[offset] & 0x7f) << 24) |
                               (static_cast<std::uint32_t>(digest[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(digest[offset + 2]) << 8) | digest[offset + 3];
  std::string code = std::to_string(binary % 1000000);
  // Restores leading zeros: 4821 becomes "004821".
  return std::string(6 - code.size(), '0') + code;
}

bool totpAccepts(std::string_view base32Secret, std::string_view code, std::int64_t unixSeconds) {
  if (code.size() != 6) return false;
  bool accepted = false;
  for (int step = -1; step <= 1; ++step) {
    const auto expected = totpCode(base32Secret, unixSeconds + step * 30);
    if (expected && sameText(*expected, code)) accepted = true;
  }
  return accepted;
}

}  // namespace quatrima::devserver
