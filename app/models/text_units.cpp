/*
 * Measures, cuts and trims UTF-8 text by walking it one character at a time. All the walks go
 * through decodeAt, which consumes at least one byte per call, so they end even on malformed
 * input. The cutting and trimming functions return views into the caller's text, which must
 * outlive them.
 */
#include "app/models/text_units.h"

#include <cstdint>

namespace quatrima {
namespace {

struct DecodedChar {
  char32_t codePoint;
  std::size_t byteLength;
};

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character that starts at `pos`. Malformed input yields one replacement character
// per offending byte, which keeps every count and cut well defined.
DecodedChar decodeAt(std::string_view text, std::size_t pos) {
  // Needs pos < text.size(). The cast matters where char is signed: bytes from 0x80 up would be
  // negative and pass the ASCII test.
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t codePoint = 0;
  // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
  // to 0, below 0x80, and is replaced.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // A sequence cut off by the end of the text stops here, before the loop could read past it.
  if (pos + length > text.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return {kReplacement, 1};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return {kReplacement, 1};
  return {codePoint, length};
}

std::size_t unitsOf(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto decoded = decodeAt(utf8, pos);
    units += unitsOf(decoded.codePoint);
    pos += decoded.byteLength;
  }
  return units;
}

std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto decoded = decodeAt(utf8, pos);
    // Tested before the character is taken: with a limit of 3, two emoji of two units each yield
    // only the first.
    if (units + unitsOf(decoded.codePoint) > maxUnits) break;
    units += unitsOf(decoded.codePoint);
    pos += decoded.byteLength;
  }
  return utf8.substr(0, pos);
}

std::string_view trimWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decodeAt(text, begin);
    if (!isWhitespace(decoded.codePoint)) break;
    begin += decoded.byteLength;
  }
  // Walk forward once more to find where the trailing white space starts; UTF-8 cannot be
  // decoded backwards safely when it may be malformed.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const auto decoded = decodeAt(text, pos);
    pos += decoded.byteLength;
    // Moves only past a non-space character, so inner spaces stay: " a b " gives begin 1, end 4
    // and "a b". For blank text, begin has reached the end and the result is empty.
    if (!isWhitespace(decoded.codePoint)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool isBlank(std::string_view text) { return trimWhitespace(text).empty(); }

}  // namespace quatrima
