// Encoded images made in memory for the decoder, cache and player tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quatrima::test {

using Bytes = std::vector<std::uint8_t>;

// A solid image of the given size, encoded by gdk-pixbuf ("png" or "jpeg").
Bytes encodedImage(int width, int height, const char* type);
// A GIF of `frames` 2 x 2 frames, each shown `delayCentiseconds`, looping forever.
Bytes gifImage(int frames, int delayCentiseconds);
// A PNG whose header claims `width` x `height` (with a correct checksum), then its end chunk
// without any pixel data.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height);
// Standard base64 with padding.
std::string base64(const Bytes& bytes);

}  // namespace quatrima::test
