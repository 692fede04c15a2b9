// What an image file says about itself before any decoder sees it: its format (by its first
// bytes) and the size its header states. The gdk-pixbuf loaders allocate the whole image, and
// some decode it, before they report a size we could refuse, so every size is read here first.
// Pure byte reading, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quatrima::ui {

enum class ImageFormat { unknown, png, jpeg, gif, webp };

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

// Headers beyond these are refused before decoding.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = 40'000'000;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

bool withinImageLimits(ImageSize size);

// The size a JPEG's frame header (its first SOFn segment, found the way libjpeg walks the
// markers) or a WebP's first chunk (VP8, VP8L or the VP8X canvas) states; nothing when the
// header is cut short, malformed or states an empty image.
std::optional<ImageSize> jpegHeaderSize(std::span<const std::uint8_t> bytes);
std::optional<ImageSize> webpHeaderSize(std::span<const std::uint8_t> bytes);

// Whether `bytes` of `format` may go to a decoder at all: every size the header states (for a
// GIF, its screen and each frame) within the limits, and the data not cut short (decoders show
// what arrived of a truncated file as if it were whole).
bool headerAcceptable(std::span<const std::uint8_t> bytes, ImageFormat format);

}  // namespace quatrima::ui
