#include "components/image_test_data.h"

#include <stdexcept>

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

Bytes gifImage(int frames, int delayCentiseconds) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  // Loop forever.
  const Bytes loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  gif.insert(gif.end(), loop.begin(), loop.end());
  for (int i = 0; i < frames; ++i) {
    const Bytes control = {0x21, 0xF9, 4, 0, static_cast<std::uint8_t>(delayCentiseconds & 0xFF),
                           static_cast<std::uint8_t>(delayCentiseconds >> 8), 0, 0};
    gif.insert(gif.end(), control.begin(), control.end());
    // A 2 x 2 image of colour 0 or 1. Each pixel is sent as a literal right after a clear code,
    // so every code stays 3 bits wide (minimum code size 2: clear is 4, end is 5).
    const std::uint32_t colour = static_cast<std::uint32_t>(i % 2);
    const std::uint32_t codes[] = {4, colour, 4, colour, 4, colour, 4, colour, 5};
    Bytes data;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint32_t code : codes) {
      buffer |= code << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
        buffer >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) data.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
    Bytes image = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, static_cast<std::uint8_t>(data.size())};
    image.insert(image.end(), data.begin(), data.end());
    image.push_back(0);
    gif.insert(gif.end(), image.begin(), image.end());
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

std::string base64(const Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace quatrima::test
