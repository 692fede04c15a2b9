// Small real pictures for the profile tests: a PNG drawn by gdk-pixbuf and a one-pixel GIF,
// each also grown to an exact byte count while staying a valid picture.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quatrima::test {

inline std::vector<std::uint8_t> pngBytes(int width, int height, const std::string& comment = {}) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x55E7FFFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  if (comment.empty()) {
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  } else {
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, "tEXt::Comment", comment.c_str(), nullptr);
  }
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

inline std::vector<std::uint8_t> gifBytes() {
  static const std::uint8_t kGif[] = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80, 0,    0,
                                      0xFF, 0xFF, 0xFF, 0,    0,    0,    '!',  0xF9, 4,    1,    0,    0,    0,
                                      0,    ',',  0,    0,    0,    0,    1,    0,    1,    0,    0,    2,    2,
                                      'D',  1,    0,    ';'};
  return {std::begin(kGif), std::end(kGif)};
}

// A valid PNG of exactly `size` bytes: a text chunk inside it takes the room (decoders refuse
// bytes after the image's end).
inline std::vector<std::uint8_t> pngOfSize(std::size_t size) {
  const std::size_t base = pngBytes(4, 4, "x").size();
  return pngBytes(4, 4, std::string(1 + size - base, 'x'));
}

// The same GIF grown to exactly `size` bytes by a comment extension before its trailer, so the
// file stays a valid GIF (GIF decoders refuse bytes after the trailer).
inline std::vector<std::uint8_t> gifOfSize(std::size_t size) {
  std::vector<std::uint8_t> gif = gifBytes();
  const std::vector<std::uint8_t> trailer(gif.end() - 1, gif.end());
  gif.pop_back();
  std::size_t remaining = size - gif.size() - trailer.size() - 3;
  gif.push_back(0x21);
  gif.push_back(0xFE);
  while (remaining > 0) {
    std::size_t block = remaining > 256 ? (remaining == 257 ? 200 : 255) : remaining - 1;
    gif.push_back(static_cast<std::uint8_t>(block));
    gif.insert(gif.end(), block, 'x');
    remaining -= block + 1;
  }
  gif.push_back(0);
  gif.insert(gif.end(), trailer.begin(), trailer.end());
  return gif;
}


}  // namespace quatrima::test
