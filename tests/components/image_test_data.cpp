#include "components/image_test_data.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <zlib.h>

namespace quatrima::test {

Bytes encodedImage(int width, int height, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x8B5CFFFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("could not encode test image");
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

namespace {

// Packs codes of changing width into bytes, lowest bit first, as GIF image data wants them.
class CodeWriter {
 public:
  void write(std::uint32_t code, int width) {
    buffer_ |= code << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
      buffer_ >>= 8;
      bits_ -= 8;
    }
  }
  Bytes finish() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
    return std::move(out_);
  }

 private:
  Bytes out_;
  std::uint32_t buffer_ = 0;
  int bits_ = 0;
};

// LZW codes (minimum code size 2, so a two-colour table) of `pixels` pixels all of `colour`.
// Runs of one colour grow a string per code, so a whole canvas of the largest size the limits
// allow takes about 20 KiB; once the table is full, codes go on without a clear code.
Bytes lzwOfOneColour(std::int64_t pixels, std::uint8_t colour) {
  constexpr std::uint32_t kClear = 4, kEnd = 5, kTableSize = 4096;
  std::vector<std::uint16_t> longer(kTableSize, 0);  // code -> code of the string one pixel longer
  CodeWriter writer;
  int width = 3;
  std::uint32_t next = kEnd + 1;
  writer.write(kClear, width);
  std::uint32_t prefix = colour;
  for (std::int64_t i = 1; i < pixels; ++i) {
    if (longer[prefix] != 0) {
      prefix = longer[prefix];
      continue;
    }
    writer.write(prefix, width);
    if (next < kTableSize) {
      longer[prefix] = static_cast<std::uint16_t>(next++);
      if (next > (1u << width) && width < 12) ++width;
    }
    prefix = colour;
  }
  writer.write(prefix, width);
  writer.write(kEnd, width);
  return writer.finish();
}

void appendLittleEndian16(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

Bytes gifImage(int frames, int delayCentiseconds, int width, int height) {
  // A global table of two colours: white and black.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  appendLittleEndian16(gif, width);
  appendLittleEndian16(gif, height);
  gif.insert(gif.end(), {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0});
  // Loop forever.
  const Bytes loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  gif.insert(gif.end(), loop.begin(), loop.end());
  const Bytes codes[] = {lzwOfOneColour(static_cast<std::int64_t>(width) * height, 0),
                         lzwOfOneColour(static_cast<std::int64_t>(width) * height, 1)};
  for (int i = 0; i < frames; ++i) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0});
    appendLittleEndian16(gif, delayCentiseconds);
    gif.insert(gif.end(), {0, 0});
    // The whole canvas, in colour 0 and 1 by turns.
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0});
    appendLittleEndian16(gif, width);
    appendLittleEndian16(gif, height);
    gif.insert(gif.end(), {0, 2});
    const Bytes& data = codes[i % 2];
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t length = std::min<size_t>(255, data.size() - at);
      gif.push_back(static_cast<std::uint8_t>(length));
      gif.insert(gif.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
    }
    gif.push_back(0);
  }
  gif.push_back(0x3B);
  return gif;
}

Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  Bytes chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  const uLong crc = crc32(0, chunk.data(), static_cast<uInt>(chunk.size()));
  png.insert(png.end(), chunk.begin(), chunk.end());
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
  const Bytes end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  png.insert(png.end(), end.begin(), end.end());
  return png;
}

Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
  Bytes jpeg = encodedImage(8, 8, "jpeg");
  for (size_t i = 2; i + 9 <= jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // the baseline frame header gdk-pixbuf writes
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  throw std::runtime_error("no frame header in the encoded JPEG");
}

Bytes webpHeaderOnly(std::string_view chunk, std::uint32_t width, std::uint32_t height) {
  Bytes data;
  const auto append = [&data](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  if (chunk == "VP8 ") {
    // A key frame tag (shown, first partition of 0 bytes), the start code, 14-bit sides.
    data = {0x10, 0, 0, 0x9D, 0x01, 0x2A};
    append(width, 2);
    append(height, 2);
  } else if (chunk == "VP8L") {
    data = {0x2F};
    append((width - 1) | ((height - 1) << 14), 4);
  } else if (chunk == "VP8X") {
    append(0, 4);  // flags
    append(width - 1, 3);
    append(height - 1, 3);
  } else {
    data.assign(10, 0);
  }
  data.resize(20, 0);  // a little of nothing in place of image data
  Bytes webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  webp.insert(webp.end(), chunk.begin(), chunk.end());
  for (int i = 0; i < 4; ++i) webp.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  webp.insert(webp.end(), data.begin(), data.end());
  const std::uint32_t riffLength = static_cast<std::uint32_t>(webp.size() - 8);
  for (int i = 0; i < 4; ++i) webp[4 + static_cast<size_t>(i)] = static_cast<std::uint8_t>(riffLength >> (8 * i));
  return webp;
}

std::string base64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace quatrima::test
