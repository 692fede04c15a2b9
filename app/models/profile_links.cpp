/*
 * Reads and writes links that name a user, checks user names and words the last-seen line. A
 * pasted link goes through trimming, quote removal, NUL escaping, the GLib split and segment
 * decoding before its scheme and host choose which path shape is accepted. The name found there
 * then passes the same validator that guards link writing and the friend form. Parsing failures
 * come back as an empty optional, while link writing throws. The only state kept is the default
 * host pair, built once on first use.
 */
#include "app/models/profile_links.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <glib.h>

#include "app/build_config.h"
#include "app/models/ascii_case.h"
#include "app/models/text_units.h"

namespace quatrima {
namespace {

struct GFreeDeleter {
  // GLib allocated these strings, so they must be released with g_free and not with the delete
  // that unique_ptr uses by default.
  void operator()(void* memory) const { g_free(memory); }
};
using OwnedGChars = std::unique_ptr<gchar, GFreeDeleter>;

// A URI reference split into its parts (escapes kept in the path); nothing when it is malformed.
struct UriParts {
  std::optional<std::string> scheme;  // lower case
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  std::string path;
};

// A NUL cannot stand in a URI; written as its escape it stays part of the text instead of
// silently ending it (the C parser below would otherwise ignore everything after it).
std::string escapeNul(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      escaped += "%00";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<UriParts> splitUri(const std::string& text) {
  gchar* scheme = nullptr;
  gchar* userInfo = nullptr;
  gchar* host = nullptr;
  gchar* path = nullptr;
  // The nulls leave out port, query, fragment and error details, so a link with a port is judged
  // by its host alone. Keeping the escapes leaves "%2F" distinct from a separating slash until
  // pathSegments has split the path.
  if (!g_uri_split(text.c_str(), G_URI_FLAGS_ENCODED, &scheme, &userInfo, &host, nullptr, &path,
                   nullptr, nullptr, nullptr)) {
    return std::nullopt;
  }
  // Ownership is taken before any std::string is built, so an allocation that throws below cannot
  // leak the GLib strings.
  OwnedGChars ownedScheme(scheme), ownedUserInfo(userInfo), ownedHost(host), ownedPath(path);
  UriParts parts;
  if (scheme) parts.scheme = asciiLower(scheme);
  if (userInfo) parts.userInfo = userInfo;
  if (host) parts.host = host;
  parts.path = path ? path : "";
  return parts;
}

// The decoded segments of a path, as a URI library reports them: no leading empty segment for
// an absolute path, and here also no trailing empty segment for a trailing slash.
std::optional<std::vector<std::string>> pathSegments(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  if (path.front() == '/') path.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::size_t length = slash == std::string_view::npos ? path.size() - start : slash - start;
    const std::string_view raw = path.substr(start, length);
    // Each segment is decoded only after the split, so "a%2Fb" stays one segment, "a/b". A broken
    // escape or an escaped NUL gives null and fails the whole path.
    OwnedGChars decoded(g_uri_unescape_segment(raw.data(), raw.data() + raw.size(), nullptr));
    if (!decoded) return std::nullopt;
    segments.emplace_back(decoded.get());
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Just one empty tail goes: "/u/abc/" leaves u and abc, while "/u/abc//" keeps a third, empty
  // segment and fails the two-segment test.
  if (!segments.empty() && segments.back().empty()) segments.pop_back();
  return segments;
}

std::string_view withoutMatchingQuotes(std::string_view text) {
  // The size test keeps a lone quote from counting as both ends of a pair.
  if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') ||
                           (text.front() == '\'' && text.back() == '\''))) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::optional<std::string> userFromWebPath(const std::vector<std::string>& segments) {
  if (segments.size() == 2 && segments[0] == "u") return segments[1];
  return std::nullopt;
}

std::string hostOf(std::string_view url) {
  const auto parts = splitUri(std::string(url));
  return parts && parts->host ? *parts->host : std::string();
}

std::string twoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

// An empty configured host matches nothing; hostOf returns one when the server URL gives no host.
bool LinkHosts::contains(std::string_view host) const {
  return (!webHost.empty() && equalsIgnoreAsciiCase(host, webHost)) ||
         (!serverHost.empty() && equalsIgnoreAsciiCase(host, serverHost));
}

const LinkHosts& defaultLinkHosts() {
  static const LinkHosts hosts{build_config::kWebHost, hostOf(build_config::kServerUrl)};
  return hosts;
}

bool validProfileUsername(std::string_view text) {
  // Bytes are counted, which equals characters for any text that passes, because a non-ASCII byte
  // fails the loop.
  if (text.size() < 3 || text.size() > 24) return false;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> parseProfileLink(std::string_view text, const LinkHosts& hosts) {
  const std::string link = escapeNul(withoutMatchingQuotes(trimWhitespace(text)));
  const auto parts = splitUri(link);
  if (!parts || parts->userInfo) return std::nullopt;
  const auto segments = pathSegments(parts->path);
  if (!segments) return std::nullopt;

  std::optional<std::string> candidate;
  if (parts->scheme == "quatrima" && parts->host && equalsIgnoreAsciiCase(*parts->host, "user")) {
    if (segments->size() == 1) candidate = segments->front();
  } else if (parts->scheme == "https" && parts->host && hosts.contains(*parts->host)) {
    candidate = userFromWebPath(*segments);
  } else if (parts->scheme || parts->host) {
    // Another scheme or host ends here, http on an accepted host included, so the last branch sees
    // only a reference with neither.
    return std::nullopt;
  } else if (!parts->path.empty() && parts->path.front() == '/') {
    candidate = userFromWebPath(*segments);
  }
  // Names are checked after decoding, so "%61bc" passes as "abc" and a decoded slash fails.
  if (candidate && validProfileUsername(*candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::string> parseProfileLink(std::string_view text) {
  return parseProfileLink(text, defaultLinkHosts());
}

std::string profileLinkFor(std::string_view username, std::string_view webHost) {
  if (!validProfileUsername(username)) throw std::invalid_argument("Geçersiz kullanıcı adı.");
  // No escaping is needed: every character the check admits may stand in a URI path as it is.
  return "https://" + std::string(webHost) + "/u/" + std::string(username);
}

std::string profileLinkFor(std::string_view username) {
  return profileLinkFor(username, defaultLinkHosts().webHost);
}

std::string normalizeFriendUsername(std::string_view text) {
  std::string_view name = trimWhitespace(text);
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return std::string(name);
}

std::optional<std::string> friendUsernameError(std::string_view text,
                                               std::string_view ownUsername) {
  const std::string name = normalizeFriendUsername(text);
  if (!validProfileUsername(name)) {
    return "Kullanıcı adı 3-24 karakter olmalı; harf, rakam, _ ve . kullanılabilir.";
  }
  // An empty ownUsername cannot match, since a valid name has at least three characters.
  if (equalsIgnoreAsciiCase(name, ownUsername)) return "Kendinizi arkadaş ekleyemezsiniz.";
  return std::nullopt;
}

std::string formatQuatrimaLastSeen(std::optional<DateTime> lastSeenAt, bool showLastSeen,
                                   DateTime now) {
  using namespace std::chrono;
  if (!showLastSeen || !lastSeenAt) return {};
  const std::string prefix = "Son çevrimiçi: ";
  const auto age = now - *lastSeenAt;
  // A time in the future (a peer's clock ahead of ours) also reads as just now.
  if (duration_cast<seconds>(age).count() < 90) return prefix + "az önce";
  // The 90-second cut means this is at least 1: 90 s gives 1, 3599 s gives 59.
  const auto ageMinutes = duration_cast<minutes>(age).count();
  if (ageMinutes < 60) return prefix + std::to_string(ageMinutes) + " dk önce";

  const LocalDateTime seen = toLocalDateTime(*lastSeenAt);
  // Calendar days between the two local dates, so a day with a clock change still counts one.
  const auto dayCount = (toLocalDateTime(now).date() - seen.date()).count();
  const std::string clock = twoDigits(seen.hour) + ":" + twoDigits(seen.minute);
  if (dayCount <= 0) return prefix + "bugün " + clock;
  // From an hour on, local dates decide: seen at 23:50 and read at 00:55 is one day apart, hence
  // yesterday.
  if (dayCount == 1) return prefix + "dün " + clock;
  if (dayCount < 30) return prefix + std::to_string(dayCount) + " gün önce";
  // Whole 30-day blocks: 30 days give 1 and 364 give 12.
  if (dayCount < 365) return prefix + std::to_string(dayCount / 30) + " ay önce";
  return prefix + twoDigits(seen.day) + "." + twoDigits(seen.month) + "." +
         std::to_string(seen.year) + " " + clock;
}

}  // namespace quatrima
