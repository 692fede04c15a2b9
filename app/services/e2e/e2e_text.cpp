#include "app/services/e2e/e2e_text.h"

#include <cstdint>

namespace quatrima::e2e {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos` (advancing it); a malformed sequence gives the replacement
// character and consumes one byte. `valid` reports whether the sequence was well-formed.
char32_t nextCodePoint(std::string_view text, size_t& pos, bool& valid) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  valid = true;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    min = 0x10000;
  }
  bool ok = length != 0 && pos + length <= text.size();
  for (size_t i = 1; ok && i < length; ++i) {
    const uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ok = false;
    } else {
      cp = (cp << 6) | (next & 0x3F);
    }
  }
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) {
    valid = false;
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

// Appends the UTF-16 units of a code point to a small buffer; returns how many.
int toUnits(char32_t cp, char16_t units[2]) {
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
  size_t pa = 0;
  size_t pb = 0;
  char16_t ua[2];
  char16_t ub[2];
  int na = 0;
  int nb = 0;
  int ia = 0;
  int ib = 0;
  bool valid = true;
  while (true) {
    if (ia == na) {
      if (pa >= a.size()) break;
      na = toUnits(nextCodePoint(a, pa, valid), ua);
      ia = 0;
    }
    if (ib == nb) {
      if (pb >= b.size()) return 1;  // b ran out first: a is longer
      nb = toUnits(nextCodePoint(b, pb, valid), ub);
      ib = 0;
    }
    if (ua[ia] != ub[ib]) return ua[ia] < ub[ib] ? -1 : 1;
    ++ia;
    ++ib;
  }
  // a is exhausted; equal only when b is too.
  return (ib == nb && pb >= b.size()) ? 0 : -1;
}

bool isValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  bool valid = true;
  while (pos < bytes.size()) {
    nextCodePoint(bytes, pos, valid);
    if (!valid) return false;
  }
  return true;
}

bool splitDotted(std::string_view text, std::span<std::string_view> parts) {
  size_t start = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t dot = text.find('.', start);
    const bool last = i + 1 == parts.size();
    if (last != (dot == std::string_view::npos)) return false;
    parts[i] = last ? text.substr(start) : text.substr(start, dot - start);
    start = dot + 1;
  }
  return true;
}

}  // namespace quatrima::e2e
