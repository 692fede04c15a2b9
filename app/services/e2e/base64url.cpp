/*
 * Turns bytes into unpadded base64url text and back. Decoding runs through one template for plain
 * and secret buffers alike: it works out the size from the text length alone, then fills the
 * buffer through a lookup table. The sizing has to come first, because the fill step writes
 * without knowing how much room it has. The character tests at the end are stricter than the
 * decoder, which also accepts "+", "/" and trailing "=".
 */
#include "app/services/e2e/base64url.h"

#include <array>
#include <cstdint>

namespace quatrima::e2e {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  table[static_cast<uint8_t>('+')] = 62;
  table[static_cast<uint8_t>('/')] = 63;
  return table;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

// Decodes into `out` (already sized by decodedSize); false on any invalid input.
bool decodeInto(std::string_view text, uint8_t* out) {
  size_t dataLength = text.size();
  while (dataLength > 0 && text[dataLength - 1] == '=') --dataLength;
  const size_t padding = text.size() - dataLength;
  // Four characters carry three bytes, so a tail of two or three characters carries one or two
  // bytes. A tail of one holds only 6 bits, less than a byte.
  const size_t remainder = dataLength % 4;
  if (remainder == 1) return false;
  const size_t missing = remainder == 0 ? 0 : 4 - remainder;
  // Padding may be missing or partial: "QQ", "QQ=" and "QQ==" all pass, while "QUI==" has one "="
  // too many.
  if (padding > missing) return false;

  uint32_t bits = 0;
  int bitCount = 0;
  size_t written = 0;
  for (size_t i = 0; i < dataLength; ++i) {
    const int8_t value = kDecode[static_cast<uint8_t>(text[i])];
    if (value < 0) return false;  // also catches "=" before the end
    // "QQ" gives 16 and 16, the bits 010000 010000: the top eight make byte 65 and four zero bits
    // stay behind. "QR" would leave a 1 there and be refused.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out[written++] = static_cast<uint8_t>(bits >> bitCount);
      bits &= (1u << bitCount) - 1;
    }
  }
  // The bits left over in the last character must be zero, as every encoder writes them.
  return bits == 0;
}

std::optional<size_t> decodedSize(std::string_view text) {
  size_t dataLength = text.size();
  while (dataLength > 0 && text[dataLength - 1] == '=') --dataLength;
  if (dataLength % 4 == 1) return std::nullopt;
  // Seven characters give 1 * 3 + 2 = 5 bytes.
  return dataLength / 4 * 3 + (dataLength % 4 == 0 ? 0 : dataLength % 4 - 1);
}

// Decodes into a buffer of the caller's kind: plain bytes, or secret bytes wiped when dropped.
template <class Buffer>
std::optional<Buffer> decodeAs(std::string_view text) {
  const auto size = decodedSize(text);
  if (!size) return std::nullopt;
  Buffer out(*size);
  if (!decodeInto(text, out.data())) return std::nullopt;
  return out;
}

}  // namespace

std::string b64uEncode(crypto::ByteView bytes) {
  std::string out;
  // This is 4n/3 rounded up, the exact unpadded length: 4 bytes give 18 / 3 = 6 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<crypto::Bytes> b64uDecode(std::string_view text) {
  return decodeAs<crypto::Bytes>(text);
}

std::optional<crypto::SecretBytes> b64uDecodeSecret(std::string_view text) {
  return decodeAs<crypto::SecretBytes>(text);
}

bool isBase64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Empty text passes, and the length is not looked at: "A" passes here but does not decode.
bool isBase64UrlText(std::string_view text) {
  for (char c : text) {
    if (!isBase64UrlChar(c)) return false;
  }
  return true;
}

}  // namespace quatrima::e2e
