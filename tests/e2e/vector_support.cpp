/*
 * Finds and parses recorded vector files, converts between hex text and bytes, and replays
 * recorded random bytes. The loader builds its path through the folder lookup, and the replay
 * source keeps a position that only moves forward.
 */
#include "vector_support.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quatrima::e2e::test {

std::filesystem::path vectorFolder(std::string_view folder) {
  const char* fromEnvironment = std::getenv("QUATRIMA_VECTORS_DIR");
  // An empty variable counts as unset and falls back to the configured folder.
  const std::filesystem::path root =
      fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : QUATRIMA_VECTORS_DIR;
  return root / folder;
}

std::optional<nlohmann::json> loadVectorFile(std::string_view folder, std::string_view file) {
  std::ifstream in(vectorFolder(folder) / file, std::ios::binary);
  if (!in) return std::nullopt;
  // Malformed JSON throws here; only a file that cannot be opened gives nullopt.
  return nlohmann::json::parse(in);
}

crypto::Bytes fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not hex");
  };
  crypto::Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // The high digit comes first: "2F" gives 2 * 16 + 15 = 47.
    out[i] = static_cast<uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  }
  return out;
}

std::string toHex(crypto::ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void ReplayRandom::fill(std::span<uint8_t> out) {
  // position_ never passes the size, so the subtraction cannot wrap. Checking before copying means
  // a refused draw consumes nothing.
  if (bytes_.size() - position_ < out.size()) {
    ADD_FAILURE() << "the operation drew more random bytes than were recorded";
    throw std::runtime_error("replayed random bytes exhausted");
  }
  for (uint8_t& b : out) b = bytes_[position_++];
}

}  // namespace quatrima::e2e::test
