#include "runner/web_view_rules.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace web_view_rules {
namespace {

constexpr std::size_t kShortestQuery = 8;
constexpr std::size_t kLongestQuery = 8192;
constexpr double kLargestCoordinate = 32768;

struct ParsedUri {
  GUri* uri = nullptr;
  explicit ParsedUri(const std::string& address) : uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr)) {}
  ~ParsedUri() {
    if (uri != nullptr) g_uri_unref(uri);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
};

std::optional<Origin> originOfParsed(GUri* uri) {
  if (uri == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme == nullptr || host == nullptr || *host == '\0' || g_uri_get_userinfo(uri) != nullptr) return std::nullopt;
  Origin origin;
  gchar* lowered = g_ascii_strdown(scheme, -1);
  origin.scheme = lowered;
  g_free(lowered);
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  origin.host = host;
  const int port = g_uri_get_port(uri);
  origin.port = port > 0 ? port : (origin.scheme == "https" ? 443 : 80);
  return origin;
}

std::optional<double> coordinate(const qtk::EncodableValue& arguments, const char* key) {
  const double* value = arguments.findAs<double>(key);
  if (value == nullptr || !std::isfinite(*value) || *value < 0 || *value > kLargestCoordinate) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<Origin> originOf(const std::string& address) {
  ParsedUri parsed(address);
  return originOfParsed(parsed.uri);
}

std::optional<Origin> webOriginOfServer(const std::string& serverUrl) {
  ParsedUri parsed(serverUrl);
  if (parsed.uri == nullptr || g_uri_get_scheme(parsed.uri) == nullptr) return std::nullopt;
  const bool plain = g_ascii_strcasecmp(g_uri_get_scheme(parsed.uri), "ws") == 0;
  if (!plain && g_ascii_strcasecmp(g_uri_get_scheme(parsed.uri), "wss") != 0) return std::nullopt;
  const char* host = g_uri_get_host(parsed.uri);
  if (host == nullptr || *host == '\0') return std::nullopt;
  const int port = g_uri_get_port(parsed.uri);
  return Origin{plain ? "http" : "https", host, port > 0 ? port : (plain ? 80 : 443)};
}

bool previewAddressAllowed(const std::string& address, const std::vector<Origin>& origins) {
  ParsedUri parsed(address);
  const std::optional<Origin> origin = originOfParsed(parsed.uri);
  if (!origin || std::find(origins.begin(), origins.end(), *origin) == origins.end()) return false;
  if (g_uri_get_fragment(parsed.uri) != nullptr) return false;
  const char* path = g_uri_get_path(parsed.uri);
  const char* query = g_uri_get_query(parsed.uri);
  if (path == nullptr || query == nullptr) return false;
  const std::string queryText = query;
  if (queryText.size() < kShortestQuery || queryText.size() > kLongestQuery) return false;
  if (queryText.find('&') != std::string::npos || !queryText.starts_with("ticket=")) return false;
  static const std::regex kViewPath("^/chat-files/[0-9a-f-]{36}/view$");
  return std::regex_match(path, kViewPath);
}

std::optional<std::int64_t> viewIdOf(const qtk::EncodableValue& arguments) {
  const std::optional<std::int64_t> id = arguments.isMap() ? arguments.findInteger("id") : std::nullopt;
  if (!id || *id < 1) return std::nullopt;
  return id;
}

std::optional<std::string> previewToCreate(const qtk::EncodableValue& arguments, const std::vector<Origin>& origins) {
  const std::string* url = arguments.findAs<std::string>("url");
  const bool* preview = arguments.findAs<bool>("filePreview");
  if (preview == nullptr || !*preview || url == nullptr || !previewAddressAllowed(*url, origins)) return std::nullopt;
  return *url;
}

OutsideNavigation outsideNavigation(const std::string& address, bool clickedByUser) {
  if (!clickedByUser) return OutsideNavigation::refuse;
  return originOf(address) ? OutsideNavigation::openOnDesktop : OutsideNavigation::refuse;
}

std::optional<Bounds> readBounds(const qtk::EncodableValue& arguments) {
  const bool* visible = arguments.findAs<bool>("visible");
  const auto x = coordinate(arguments, "x");
  const auto y = coordinate(arguments, "y");
  const auto width = coordinate(arguments, "width");
  const auto height = coordinate(arguments, "height");
  if (visible == nullptr || !x || !y || !width || !height) return std::nullopt;
  const int wide = static_cast<int>(*width);
  const int high = static_cast<int>(*height);
  // A rectangle with no area hides the view even when asked to show it.
  return Bounds{static_cast<int>(*x), static_cast<int>(*y), std::max(1, wide), std::max(1, high),
                *visible && wide > 0 && high > 0};
}

}  // namespace web_view_rules
