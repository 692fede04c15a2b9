#include "app/services/client/files/received_file_names.h"

#include <glib.h>

#include <array>

#include "app/models/ascii_case.h"

namespace quatrima {
namespace {

// Characters a name shown or stored must not carry: C0 and C1 controls, DEL, and the
// bidirectional embeddings, overrides and isolates that can make "gpj.exe" look like "exe.jpg".
bool hiddenCharacter(gunichar c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool reservedPunctuation(gunichar c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
    default: return false;
  }
}

bool deviceName(std::string_view name) {
  const std::string upper = asciiUpper(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view plain : kPlain) {
    if (upper == plain) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safeReceivedFileName(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const std::size_t slash = slashed.rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(slashed) : std::string_view(slashed).substr(slash + 1);

  std::string cleaned;
  const char* at = last.data();
  const char* end = last.data() + last.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // A byte that is no UTF-8 could not be shown as the sender wrote it.
      cleaned += '_';
      ++at;
      continue;
    }
    const char* next = g_utf8_next_char(at);
    if (hiddenCharacter(c) || reservedPunctuation(c)) {
      cleaned += '_';
    } else {
      cleaned.append(at, next);
    }
    at = next;
  }
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  if (cleaned.empty()) return "dosya";
  if (deviceName(cleaned)) cleaned.insert(0, "_");
  if (cleaned.size() > kMaxFileNameBytes) {
    const NameParts parts = splitFileName(cleaned);
    return numberedFileName(parts, 0);
  }
  return cleaned;
}

NameParts splitFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numberedFileName(const NameParts& parts, int n) {
  const std::string suffix = n > 0 ? " (" + std::to_string(n) + ")" : "";
  std::string_view extension = parts.extension;
  // An extension too long to leave room for the base is cut like the base.
  if (extension.size() + suffix.size() >= kMaxFileNameBytes / 2) extension = cutAtCharacter(extension, kMaxFileNameBytes / 4);
  const std::size_t budget = kMaxFileNameBytes - suffix.size() - extension.size();
  return std::string(cutAtCharacter(parts.base, budget)) + suffix + std::string(extension);
}

}  // namespace quatrima
