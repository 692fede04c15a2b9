// The dark and light modules of a QR code for a text (libqrencode, byte mode, error correction
// level M), for a view to draw at any size.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quatrima::security {

struct QrModules {
  int size = 0;                 // modules per side
  std::vector<bool> dark;       // row by row, size × size

  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// None when the text does not fit a QR code (or is empty).
std::optional<QrModules> encodeQr(const std::string& text);

}  // namespace quatrima::security
