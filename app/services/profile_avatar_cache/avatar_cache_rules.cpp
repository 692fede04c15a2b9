/*
 * Decides what the avatar cache may request, store and hand out, without touching disk or network
 * itself. A server path is split into digest and format, and the WebSocket endpoint becomes an
 * HTTP base whose origin, hashed with the account id, names a disk folder. Picture bytes are
 * accepted when their hash and first bytes agree with the parsed path. One hex routine serves both
 * the folder names and the content check, so both have the 64-digit form the storage names
 * require.
 */
#include "app/services/profile_avatar_cache/avatar_cache_rules.h"

#include <glib.h>

#include <array>

#include "app/services/e2e/crypto_primitives.h"
#include "app/ui_logic/avatar_source.h"

namespace quatrima::avatar_cache {
namespace {

constexpr std::string_view kPathPrefix = "/profile-avatars/";
constexpr std::array<std::string_view, 4> kFormats{"gif", "png", "jpeg", "webp"};

bool isLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed, where "\x89" would be -119 and never equal the byte 137; the cast makes
    // them comparable.
    if (bytes[at + i] != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

int defaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

}  // namespace

std::optional<AvatarPath> parseAvatarPath(std::string_view path) {
  // One pattern for the avatar view and the cache: the view's test is the cache's.
  if (!ui::isProfileAvatarPath(path)) return std::nullopt;
  // The fixed cuts rely on the test above: digits at 0 to 63, the dot at 64, the format from 65.
  const std::string_view name = path.substr(kPathPrefix.size());
  return AvatarPath{std::string(name.substr(0, 64)), std::string(name.substr(65)), std::string(name)};
}

bool isStorageName(std::string_view name, bool withFormat) {
  if (!withFormat) return isLowerHexDigest(name);
  // 66 is 64 digits, the dot and at least one more character. The length is tested first so that
  // name[64] exists.
  if (name.size() < 66 || name[64] != '.' || !isLowerHexDigest(name.substr(0, 64))) return false;
  const std::string_view format = name.substr(65);
  for (const std::string_view known : kFormats) {
    if (format == known) return true;
  }
  return false;
}

std::string AvatarServerBase::origin() const {
  std::string text = scheme + "://" + host;
  if (port >= 0 && port != defaultPort(scheme)) text += ":" + std::to_string(port);
  return text;
}

std::string AvatarServerBase::resolve(std::string_view path) const {
  std::string text = scheme + "://" + host;
  if (port >= 0) text += ":" + std::to_string(port);
  return text + std::string(path);
}

std::optional<AvatarServerBase> avatarServerBase(std::string_view endpoint) {
  const std::string text(endpoint);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  AvatarServerBase base;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  base.port = g_uri_get_port(uri);
  if (scheme != nullptr && host != nullptr && *host != '\0') {
    char* lowered = g_ascii_strdown(scheme, -1);
    base.scheme = lowered;
    g_free(lowered);
    // Mapped before any port is compared, since defaultPort() knows just the HTTP schemes.
    if (base.scheme == "wss") base.scheme = "https";
    if (base.scheme == "ws") base.scheme = "http";
    const std::string hostText = host;
    // GLib gives an IPv6 host without brackets. They are put back so a port can follow: "::1" with
    // port 8080 becomes "[::1]:8080".
    base.host = hostText.find(':') != std::string::npos ? "[" + hostText + "]" : hostText;
  }
  // scheme and host belong to uri, so they are copied into base before it is released.
  g_uri_unref(uri);
  if (base.host.empty()) return std::nullopt;
  return base;
}

std::optional<std::string> avatarScopeKey(const AvatarServerBase& base, const std::optional<std::string>& accountId) {
  if (!accountId || accountId->empty()) return std::nullopt;
  // The line feed keeps the two parts apart: without it, port 8 with account "0a" and port 80 with
  // account "a" would hash the same text.
  const std::string source = base.origin() + "\n" + *accountId;
  return sha256Hex(crypto::asBytes(source));
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const crypto::Bytes digest = crypto::sha256(bytes);
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High half first: 0xa7 becomes "a", then "7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

bool hasFormatSignature(std::string_view format, std::span<const std::uint8_t> bytes) {
  if (format == "gif") return startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a");
  if (format == "png") return bytes.size() >= 8 && startsWith(bytes, 0, "\x89PNG");
  if (format == "jpeg") return startsWith(bytes, 0, "\xFF\xD8\xFF");
  // Bytes 4 to 7 are the RIFF size, which differs from file to file, so they are skipped.
  if (format == "webp") return startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP");
  return false;
}

bool validAvatarBytes(const AvatarPath& path, std::span<const std::uint8_t> bytes) {
  // The size is tested first, so oversized input is never hashed.
  if (bytes.empty() || bytes.size() > kMaxPictureBytes) return false;
  return sha256Hex(bytes) == path.digest && hasFormatSignature(path.format, bytes);
}

}  // namespace quatrima::avatar_cache
