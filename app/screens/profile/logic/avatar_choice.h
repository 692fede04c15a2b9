// The profile picture a user picks: the file's own bytes go to the server as a data URL whose
// type follows the file name's extension, never decoded and encoded again (a GIF would lose its
// animation). The bytes are decoded only to check that they are a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quatrima::profile {

// A decimal limit for pictures other than GIFs (not 1.5 MiB).
inline constexpr std::int64_t kAvatarMaxBytes = 1'500'000;

// The part of the name after its last ".", lower-cased (the whole name when it has none).
std::string imageExtension(std::string_view fileName);

// The server's GIF capability for "gif", else kAvatarMaxBytes.
std::int64_t avatarByteLimit(std::string_view extension, std::int64_t gifMaxBytes);

// "image/jpeg" for jpg and jpeg, "image/webp", "image/gif", else "image/png".
const char* avatarMimeType(std::string_view extension);

// The snack bar's text for a file over its limit.
std::string avatarTooLargeText(std::string_view extension, std::int64_t limit);

// Shown when the bytes are no picture the app can show.
inline constexpr const char* kAvatarNotPictureText = "Bu dosya bir görsel değil. PNG, JPEG, WebP veya GIF seç.";

// Why the picked file cannot be the avatar (too large, or no picture), or nothing.
std::optional<std::string> avatarChoiceProblem(std::string_view fileName, std::span<const std::uint8_t> bytes,
                                               std::int64_t gifMaxBytes);

// "data:<type>;base64,<standard Base64 of the bytes>".
std::string avatarDataUrl(std::string_view fileName, std::span<const std::uint8_t> bytes);

}  // namespace quatrima::profile
