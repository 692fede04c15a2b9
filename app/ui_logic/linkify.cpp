/*
 * Finds web addresses in a chat text with a regular expression and, separately, turns one link
 * into a URI to open. linkify walks the matches from left to right and emits the text between them
 * as plain pieces, so the pieces joined in order give the input back. linkTarget adds a missing
 * scheme, then has GLib parse the result before accepting it.
 */
#include "app/ui_logic/linkify.h"

#include <regex>

#include <glib.h>

namespace quatrima::ui {
namespace {

// The word class is written out as ASCII so that no global locale can widen it.
const std::regex& addressPattern() {
  static const std::regex pattern(R"((?:(?:https?://)|(?:www\.))[A-Za-z0-9_\-._~:/?#\[\]@!$&'()*+,;=%]+)",
                                  std::regex::ECMAScript | std::regex::icase);
  return pattern;
}

bool isTrailingPunctuation(char c) {
  return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':';
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool startsWithHttpScheme(std::string_view text) {
  return startsWithIgnoringCase(text, "http://") || startsWithIgnoringCase(text, "https://");
}

}  // namespace

std::vector<TextPiece> linkify(std::string_view text) {
  std::vector<TextPiece> pieces;
  auto plain = [&pieces](std::string_view part) {
    if (!part.empty()) pieces.push_back({std::string(part), false});
  };
  size_t previousEnd = 0;
  for (std::cregex_iterator it(text.data(), text.data() + text.size(), addressPattern()), end; it != end; ++it) {
    const size_t start = static_cast<size_t>(it->position(0));
    std::string_view match = text.substr(start, static_cast<size_t>(it->length(0)));
    plain(text.substr(previousEnd, start - previousEnd));
    size_t linkLength = match.size();
    while (linkLength > 0 && isTrailingPunctuation(match[linkLength - 1])) --linkLength;
    if (linkLength > 0) pieces.push_back({std::string(match.substr(0, linkLength)), true});
    plain(match.substr(linkLength));
    // Counts from the untrimmed match, as its cut-off punctuation has already been emitted.
    previousEnd = start + match.size();
  }
  plain(text.substr(previousEnd));
  return pieces;
}

std::optional<std::string> linkTarget(std::string_view link) {
  // c_str() ends at a NUL, so GLib would check only the front of a string that is returned whole.
  if (link.find('\0') != std::string_view::npos) return std::nullopt;
  std::string target = startsWithHttpScheme(link) ? std::string(link) : "https://" + std::string(link);
  GUri* uri = g_uri_parse(target.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  // Evaluated before the unref, as scheme belongs to uri.
  const bool web = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  g_uri_unref(uri);
  if (!web) return std::nullopt;
  return target;
}

}  // namespace quatrima::ui
