/*
 * Hashes and checks passwords with OpenSSL and makes the random texts the server hands out.
 * hashPassword and passwordMatches both go through derive; the salt and iteration count travel
 * inside the stored text, so checking a password needs nothing else. Tokens and UUIDs are encoded
 * straight from randomBytes, while room codes, digit codes and TOTP secrets go through
 * fromAlphabet. Calls share no state here, and a failure of the generator throws instead of
 * yielding weak bytes.
 */
#include "devserver/secrets.h"

#include <array>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quatrima::devserver {
namespace {

// High enough to make a stolen state file costly to attack, low enough that a sign-in stays
// instant on a laptop.
constexpr int kIterations = 120000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kDigestBytes = 32;

std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

std::string base64(const std::vector<unsigned char>& bytes) {
  // EVP_EncodeBlock also writes a closing NUL that its return value leaves out, hence the extra
  // byte and the resize below: 16 bytes need 25 places and give 24 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::vector<unsigned char> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::vector<unsigned char> out(3 * text.size() / 4);
  const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return {};
  std::size_t size = static_cast<std::size_t>(written);
  // EVP_DecodeBlock counts padding as decoded zero bytes. A 16-byte salt is 24 characters ending
  // in two '=': 18 bytes come back and 16 remain.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations) {
  std::vector<unsigned char> digest(kDigestBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(digest.size()), digest.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return digest;
}

std::string fromAlphabet(std::string_view alphabet, std::size_t length) {
  std::string out;
  // Rejected bytes can leave a batch short, so more are drawn until the text is full. With 36
  // characters the limit is 252: bytes 252 to 255 would favour the first four characters.
  while (out.size() < length) {
    for (unsigned char byte : randomBytes(length)) {
      // Rejection keeps every character equally likely.
      const unsigned limit = 256 - 256 % alphabet.size();
      if (byte < limit && out.size() < length) out += alphabet[byte % alphabet.size()];
    }
  }
  return out;
}

}  // namespace

std::string hashPassword(std::string_view password) {
  const std::vector<unsigned char> salt = randomBytes(kSaltBytes);
  return "pbkdf2$" + std::to_string(kIterations) + "$" + base64(salt) + "$" + base64(derive(password, salt, kIterations));
}

bool passwordMatches(std::string_view password, std::string_view stored) {
  // pbkdf2$<iterations>$<salt>$<digest>
  std::array<std::string_view, 4> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = i + 1 == parts.size() ? stored.size() : stored.find('$', start);
    if (end == std::string_view::npos) return false;
    parts[i] = stored.substr(start, end - start);
    start = end + 1;
  }
  if (parts[0] != "pbkdf2") return false;
  int iterations = 0;
  for (char c : parts[1]) {
    // Tested before the multiplication, so the largest value reached is 10,000,000 * 10 + 9, which
    // fits an int.
    if (c < '0' || c > '9' || iterations > 10'000'000) return false;
    iterations = iterations * 10 + (c - '0');
  }
  const std::vector<unsigned char> salt = unbase64(parts[2]);
  const std::vector<unsigned char> expected = unbase64(parts[3]);
  // The digest size must be exact because CRYPTO_memcmp reads kDigestBytes from both buffers.
  if (iterations <= 0 || salt.empty() || expected.size() != kDigestBytes) return false;
  // Uses the stored count, not kIterations, so changing the constant leaves existing hashes valid.
  const std::vector<unsigned char> actual = derive(password, salt, iterations);
  return CRYPTO_memcmp(actual.data(), expected.data(), kDigestBytes) == 0;
}

std::string newToken() {
  std::string text = base64(randomBytes(32));
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::string newUuid() {
  std::vector<unsigned char> bytes = randomBytes(16);
  // Sets version 4 in the high half of byte 6 and the variant bits 10 at the top of byte 8: 0xa7
  // becomes 0x47, 0xff becomes 0xbf.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
  return out;
}

std::string newRoomCode() { return fromAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 7); }

std::string newDigitCode(int digits) { return fromAlphabet("0123456789", static_cast<std::size_t>(digits)); }

// 32 characters of 5 bits each make 20 bytes; as 32 divides 256, fromAlphabet rejects nothing
// here.
std::string newTotpSecret() { return fromAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 32); }

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quatrima::devserver
