// Encoded images made in memory for the decoder, cache and player tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quatrima::test {

using Bytes = std::vector<std::uint8_t>;

// A solid image of the given size, encoded by gdk-pixbuf ("png" or "jpeg").
Bytes encodedImage(int width, int height, const char* type);
// A GIF of `frames` frames filling its `width` x `height` screen, white and black by turns,
// each shown `delayCentiseconds`, looping forever.
Bytes gifImage(int frames, int delayCentiseconds, int width = 2, int height = 2);
// A PNG whose header claims `width` x `height` (with a correct checksum), then its end chunk
// without any pixel data.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height);
// A real JPEG of 8 x 8 pixels whose frame header claims `width` x `height`.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height);
// A 40-byte WebP that is only headers: its first chunk ("VP8 ", "VP8L" or "VP8X"; any other
// tag gives a chunk of zeros) states `width` x `height`.
Bytes webpHeaderOnly(std::string_view chunk, std::uint32_t width, std::uint32_t height);
// Standard base64 with padding.
std::string base64(const Bytes& bytes);

}  // namespace quatrima::test
