// The rules of the profile avatar cache that need neither disk nor network: which server paths
// name a stored picture, the server's address for downloads and the disk scope of an account,
// the file names the disk store takes, and the check every byte array passes before it is
// handed out (its SHA-256 against the digest in its path, its first bytes against its format).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quatrima::avatar_cache {

// Limits of one picture, a download and the memory cache.
inline constexpr std::size_t kMaxPictureBytes = 10'485'760;
inline constexpr std::size_t kMaxMemoryEntries = 60;
inline constexpr std::size_t kMaxMemoryBytes = 31'457'280;
// The whole disk store, every account's folder together.
inline constexpr std::uintmax_t kMaxDiskBytes = 268'435'456;
inline constexpr const char* kDiskFolder = "profile-cache-v2";
// The header downloads carry the session token in.
inline constexpr const char* kSessionHeader = "x-quatrima-session-token";

// A path the cache accepts: "/profile-avatars/" + digest + "." + format.
struct AvatarPath {
  std::string digest;    // 64 lower-case hex digits
  std::string format;    // "gif", "png", "jpeg" or "webp"
  std::string fileName;  // digest "." format: the picture's name on disk
};
std::optional<AvatarPath> parseAvatarPath(std::string_view path);

// A scope key (64 lower-case hex digits) or, `withFormat`, a picture's file name: the only names
// the disk store reads or writes, so no path from the server reaches outside its folder.
bool isStorageName(std::string_view name, bool withFormat);

// Where downloads go, read from the WebSocket endpoint: "wss" becomes "https", "ws" "http",
// another scheme stays; host and port stay; the path is "/". Nothing for an unreadable endpoint.
struct AvatarServerBase {
  std::string scheme;
  std::string host;  // an IPv6 literal in brackets
  int port = -1;     // -1: none named
  // Scheme "://" host, and ":" port unless it is the scheme's default.
  std::string origin() const;
  // The base address resolved with an absolute path.
  std::string resolve(std::string_view path) const;
  bool operator==(const AvatarServerBase&) const = default;
};
std::optional<AvatarServerBase> avatarServerBase(std::string_view endpoint);

// The disk scope of an account on a server: SHA-256 of origin, a line feed and the account id,
// in lower-case hex. Nothing without an account id: then nothing is cached on disk.
std::optional<std::string> avatarScopeKey(const AvatarServerBase& base, const std::optional<std::string>& accountId);

std::string sha256Hex(std::span<const std::uint8_t> bytes);

// Whether `bytes` start with the signature of `format` and are at least as long as it asks.
bool hasFormatSignature(std::string_view format, std::span<const std::uint8_t> bytes);

// The content check: 1 to 10 MiB, hashing to the path's digest, with its format's signature.
bool validAvatarBytes(const AvatarPath& path, std::span<const std::uint8_t> bytes);

}  // namespace quatrima::avatar_cache
