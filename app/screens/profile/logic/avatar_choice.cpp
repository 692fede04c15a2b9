/*
 * Judges a picked picture by its file name and bytes, and packs it for sending. The extension
 * taken from the name decides both the size limit and the MIME type, while the bytes are measured
 * and then test-decoded. avatarDataUrl checks nothing itself, so it relies on avatarChoiceProblem
 * having returned nothing for the same file.
 */
#include "app/screens/profile/logic/avatar_choice.h"

#include <glib.h>

#include "app/models/ascii_case.h"
#include "app/ui_logic/image_decoder.h"

namespace quatrima::profile {

std::string imageExtension(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return asciiLower(dot == std::string_view::npos ? fileName : fileName.substr(dot + 1));
}

std::int64_t avatarByteLimit(std::string_view extension, std::int64_t gifMaxBytes) {
  return extension == "gif" ? gifMaxBytes : kAvatarMaxBytes;
}

const char* avatarMimeType(std::string_view extension) {
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "webp") return "image/webp";
  if (extension == "gif") return "image/gif";
  return "image/png";
}

std::string avatarTooLargeText(std::string_view extension, std::int64_t limit) {
  // Integer division gives whole units of 1'048'576 bytes, so a limit of 8'388'608 reads as 8 MB.
  if (extension == "gif") return "GIF çok büyük. En fazla " + std::to_string(limit / 1'048'576) + " MB bir GIF seç.";
  return "Profil resmi çok büyük. 1.5 MB altında bir görsel seç.";
}

std::optional<std::string> avatarChoiceProblem(std::string_view fileName, std::span<const std::uint8_t> bytes,
                                               std::int64_t gifMaxBytes) {
  const std::string extension = imageExtension(fileName);
  const std::int64_t limit = avatarByteLimit(extension, gifMaxBytes);
  // The size is tested before the decode, so an oversized file costs no decoding; a file of
  // exactly the limit passes.
  if (static_cast<std::int64_t>(bytes.size()) > limit) return avatarTooLargeText(extension, limit);
  // Decoded small, only to learn that it is a picture; what is sent is the file as it is.
  const ui::PixbufRef still = ui::decodeStill(bytes, [](int, int) { return std::pair(8, 8); });
  if (!still) return std::string(kAvatarNotPictureText);
  return std::nullopt;
}

std::string avatarDataUrl(std::string_view fileName, std::span<const std::uint8_t> bytes) {
  // GLib allocates this text; it is copied into the URL before it is freed.
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  std::string url = std::string("data:") + avatarMimeType(imageExtension(fileName)) + ";base64," + encoded;
  g_free(encoded);
  return url;
}

}  // namespace quatrima::profile
