/*
 * Maps letters byte by byte within A-Z and a-z; other bytes, including those of multi-byte UTF-8
 * characters, pass unchanged, so the length stays the same.
 */
#include "app/models/ascii_case.h"

namespace quatrima {
namespace {

char lowerOf(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperOf(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = lowerOf(c);
  return result;
}

std::string asciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperOf(c);
  return result;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // Lower-casing never changes the length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerOf(a[i]) != lowerOf(b[i])) return false;
  }
  return true;
}

}  // namespace quatrima
