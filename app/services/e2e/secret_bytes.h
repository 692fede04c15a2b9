// Byte strings of the cryptography layer, and a holder for secret ones that wipes its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quatrima::crypto {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Overwrites memory in a way the optimiser may not drop.
void cleanse(void* data, size_t size);
void cleanse(std::string& text);

inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Key material: private keys, shared secrets, derived and channel keys. The size is fixed when
// the value is made (nothing ever reallocates it behind our back), and every buffer it owned is
// wiped when it is replaced or destroyed.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size, 0) {}
  explicit SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  ByteView view() const { return {bytes_.data(), bytes_.size()}; }
  operator ByteView() const { return view(); }  // NOLINT: reading a secret is the common case
  std::span<uint8_t> span() { return {bytes_.data(), bytes_.size()}; }

  // Constant-time comparison; for tests and key-equality checks.
  bool operator==(const SecretBytes& other) const;

 private:
  void wipe() {
    if (!bytes_.empty()) cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
    bytes_.shrink_to_fit();
  }

  std::vector<uint8_t> bytes_;
};

// Constant-time equality of two byte strings (false for different lengths).
bool equalBytes(ByteView a, ByteView b);

}  // namespace quatrima::crypto
