#include "app/ui_logic/image_header.h"

#include <cstring>
#include <string_view>

namespace quatrima::ui {
namespace {

std::uint32_t bigEndian16(std::span<const std::uint8_t> b, size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }

std::uint32_t bigEndian32(std::span<const std::uint8_t> b, size_t at) {
  return (bigEndian16(b, at) << 16) | bigEndian16(b, at + 2);
}

std::uint32_t littleEndian16(std::span<const std::uint8_t> b, size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }

std::uint32_t littleEndian24(std::span<const std::uint8_t> b, size_t at) {
  return littleEndian16(b, at) | (std::uint32_t{b[at + 2]} << 16);
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> b, size_t at) {
  return littleEndian16(b, at) | (littleEndian16(b, at + 2) << 16);
}

bool startsWith(std::span<const std::uint8_t> b, size_t offset, std::string_view magic) {
  return b.size() >= offset + magic.size() && std::memcmp(b.data() + offset, magic.data(), magic.size()) == 0;
}

std::optional<ImageSize> nonEmpty(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageSize{width, height};
}

bool withinLimits(std::uint32_t width, std::uint32_t height) { return withinImageLimits(ImageSize{width, height}); }

// Skips a run of GIF data sub-blocks starting at `pos`; the position after the terminator, or
// past the end when the data stops first.
size_t skipGifSubBlocks(std::span<const std::uint8_t> b, size_t pos) {
  while (pos < b.size() && b[pos] != 0) pos += b[pos] + 1u;
  return pos + 1;
}

// The GIF decoder reads everything before it reports a size and then allocates the whole
// canvas and each frame, so its sizes are checked here first: the logical screen and every
// frame within the limits, and the data complete up to the trailer.
bool gifAcceptable(std::span<const std::uint8_t> b) {
  if (b.size() < 13 || !withinLimits(littleEndian16(b, 6), littleEndian16(b, 8))) return false;
  size_t pos = 13;
  if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
  while (pos < b.size()) {
    const std::uint8_t kind = b[pos];
    if (kind == 0x3B) return true;
    if (kind == 0x21) {
      pos = skipGifSubBlocks(b, pos + 2);
    } else if (kind == 0x2C) {
      if (pos + 10 > b.size() || !withinLimits(littleEndian16(b, pos + 5), littleEndian16(b, pos + 7))) return false;
      const std::uint8_t packed = b[pos + 9];
      pos += 10;
      if (packed & 0x80) pos += 3u << ((packed & 7) + 1);
      pos = skipGifSubBlocks(b, pos + 1);  // after the LZW code size
    } else {
      return false;
    }
  }
  return false;  // no trailer: truncated
}

bool isStartOfFrame(std::uint8_t marker) {
  // SOF0..SOF15 less DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (startsWith(bytes, 0, "\xFF\xD8\xFF")) return ImageFormat::jpeg;
  if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a")) return ImageFormat::gif;
  if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return ImageFormat::webp;
  return ImageFormat::unknown;
}

bool withinImageLimits(ImageSize size) {
  return size.width <= static_cast<std::uint32_t>(kMaxImageSide) &&
         size.height <= static_cast<std::uint32_t>(kMaxImageSide) &&
         static_cast<std::int64_t>(size.width) * size.height <= kMaxImagePixels;
}

std::optional<ImageSize> jpegHeaderSize(std::span<const std::uint8_t> b) {
  if (!startsWith(b, 0, "\xFF\xD8")) return std::nullopt;
  size_t pos = 2;
  for (;;) {
    // Like libjpeg: bytes up to the next 0xFF are skipped, then any 0xFF fill bytes, so the
    // frame header found here is the one the decoder will use.
    while (pos < b.size() && b[pos] != 0xFF) ++pos;
    while (pos < b.size() && b[pos] == 0xFF) ++pos;
    if (pos >= b.size()) return std::nullopt;
    const std::uint8_t marker = b[pos++];
    if (isStartOfFrame(marker)) {
      // length (2), sample precision (1), lines (2), samples per line (2)
      if (pos + 7 > b.size()) return std::nullopt;
      return nonEmpty(bigEndian16(b, pos + 5), bigEndian16(b, pos + 3));
    }
    // A second start of image, the end of it, or scan data before any frame header: no size
    // (the decoder fails on each of them too).
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    // Restart markers and TEM stand alone; every other segment states its length.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (pos + 2 > b.size()) return std::nullopt;
    const std::uint32_t length = bigEndian16(b, pos);
    if (length < 2) return std::nullopt;
    pos += length;
  }
}

std::optional<ImageSize> webpHeaderSize(std::span<const std::uint8_t> b) {
  // "RIFF", its length, "WEBP", then the first chunk: its tag, its length, its data at 20.
  if (sniffImageFormat(b) != ImageFormat::webp) return std::nullopt;
  if (startsWith(b, 12, "VP8 ")) {
    // A key frame (bit 0 of the frame tag clear), the start code, then 14-bit sides.
    if (b.size() < 30 || (b[20] & 1) != 0 || !startsWith(b, 23, "\x9D\x01\x2A")) return std::nullopt;
    return nonEmpty(littleEndian16(b, 26) & 0x3FFF, littleEndian16(b, 28) & 0x3FFF);
  }
  if (startsWith(b, 12, "VP8L")) {
    // The signature byte, then width - 1 and height - 1 in 14 bits each.
    if (b.size() < 25 || b[20] != 0x2F) return std::nullopt;
    const std::uint32_t bits = littleEndian32(b, 21);
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (startsWith(b, 12, "VP8X")) {
    // Flags (4 bytes), then the canvas's width - 1 and height - 1 in 24 bits each. Every
    // frame and the still image inside must fit the canvas, which libwebp checks.
    if (b.size() < 30) return std::nullopt;
    return ImageSize{littleEndian24(b, 24) + 1, littleEndian24(b, 27) + 1};
  }
  // libwebp would read anything else as a bare bitstream; no writer makes such files.
  return std::nullopt;
}

bool headerAcceptable(std::span<const std::uint8_t> b, ImageFormat format) {
  switch (format) {
    case ImageFormat::png: {
      constexpr std::string_view iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
      if (b.size() < 24 + iend.size() || !withinLimits(bigEndian32(b, 16), bigEndian32(b, 20))) return false;
      return std::memcmp(b.data() + b.size() - iend.size(), iend.data(), iend.size()) == 0;
    }
    case ImageFormat::gif:
      return gifAcceptable(b);
    case ImageFormat::jpeg: {
      const std::optional<ImageSize> size = jpegHeaderSize(b);
      if (!size || !withinImageLimits(*size)) return false;
      // The end-of-image marker, allowing for padding some writers append.
      const size_t from = b.size() > 4096 ? b.size() - 4096 : 0;
      for (size_t i = b.size() - 1; i > from; --i) {
        if (b[i - 1] == 0xFF && b[i] == 0xD9) return true;
      }
      return false;
    }
    case ImageFormat::webp: {
      // RIFF states the length of what follows its first 8 bytes.
      if (b.size() < 12 || b.size() < 8 + static_cast<size_t>(littleEndian32(b, 4))) return false;
      const std::optional<ImageSize> size = webpHeaderSize(b);
      return size && withinImageLimits(*size);
    }
    case ImageFormat::unknown:
      break;
  }
  return false;
}

}  // namespace quatrima::ui
