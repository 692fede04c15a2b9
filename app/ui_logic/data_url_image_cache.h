// Profile pictures that arrive inside user records as "data:image/...;base64,..." texts,
// decoded once and kept in a small process-wide cache with byte and entry limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quatrima::ui {

using ImageBytes = std::vector<std::uint8_t>;
// Shared and never changed once made; its address is the image's identity (players are shared
// per array).
using ImageBytesRef = std::shared_ptr<const ImageBytes>;

class DataUrlImageCache {
 public:
  static constexpr std::size_t kMaxImageBytes = 10 * 1024 * 1024;
  static constexpr std::size_t kMaxTotalBytes = 24 * 1024 * 1024;
  static constexpr std::size_t kMaxEntries = 40;

  // The one cache of the process, created empty on first use and never cleared.
  static DataUrlImageCache& instance();

  // The decoded bytes of `dataUrl`, or null: without a comma, with text after it that is not
  // standard base64, or decoding to more than 10 MiB. Only successes are cached. A hit keeps
  // the entry's place: eviction is oldest-inserted first, not least-recently-used.
  ImageBytesRef lookup(std::string_view dataUrl);

  std::size_t size() const { return entries_.size(); }
  std::size_t totalBytes() const { return totalBytes_; }
  bool contains(const std::string& dataUrl) const { return index_.count(dataUrl) != 0; }

 private:
  struct Entry {
    std::string key;
    ImageBytesRef bytes;
  };
  std::list<Entry> entries_;  // oldest first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t totalBytes_ = 0;
};

// Strict standard base64 (A-Z a-z 0-9 + /, "=" padding only at the end, length a multiple of
// 4). Null on any error or when the result would exceed `maxBytes`, which is checked from the
// text's length before anything is decoded.
ImageBytesRef decodeBase64Image(std::string_view text, std::size_t maxBytes);

}  // namespace quatrima::ui
