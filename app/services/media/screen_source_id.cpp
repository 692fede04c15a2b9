/*
 * Writes capture source ids as text and reads them back strictly. The parser moves one position
 * through the string, and each readNumber call takes a number and its separator, so the calls must
 * follow the order in which text() writes the fields.
 */
#include "app/services/media/screen_source_id.h"

#include <charconv>

namespace quatrima::media {
namespace {

// Reads a decimal number at `at` up to `stop` (or the end); advances past the stop character.
template <class T>
bool readNumber(const std::string& text, std::size_t& at, char stop, T& value) {
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(begin, end, value);
  // from_chars skips no spaces and reports overflow as an error; a minus sign passes only for
  // signed types.
  if (error != std::errc() || next == begin) return false;
  at = static_cast<std::size_t>(next - text.data());
  // Here the number must end the text, so "window:12a" fails.
  if (stop == '\0') return at == text.size();
  if (at >= text.size() || text[at] != stop) return false;
  ++at;
  return true;
}

}  // namespace

std::string ScreenSourceId::text() const {
  switch (type) {
    case Type::Monitor:
      return "monitor:" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "x" +
             std::to_string(height);
    case Type::Window: return "window:" + std::to_string(number);
    case Type::PortalStream: return "portal:" + std::to_string(number);
  }
  return {};
}

std::optional<ScreenSourceId> ScreenSourceId::parse(const std::string& text) {
  ScreenSourceId id;
  if (text.empty()) return id;
  std::size_t at = 0;
  if (text.starts_with("monitor:")) {
    at = 8;
    // Negative positions are valid, as in "monitor:-1920,0,1920x1080", but a zero size is refused:
    // only the empty text parses to the whole screen.
    if (!readNumber(text, at, ',', id.x) || !readNumber(text, at, ',', id.y) || !readNumber(text, at, 'x', id.width) ||
        !readNumber(text, at, '\0', id.height) || id.width <= 0 || id.height <= 0) {
      return std::nullopt;
    }
    return id;
  }
  if (text.starts_with("window:") || text.starts_with("portal:")) {
    id.type = text.starts_with("window:") ? Type::Window : Type::PortalStream;
    at = 7;
  } else {
    // No prefix: at stays 0, so the whole text must be the number.
    id.type = Type::Window;
  }
  if (!readNumber(text, at, '\0', id.number) || id.number == 0) return std::nullopt;
  return id;
}

}  // namespace quatrima::media
