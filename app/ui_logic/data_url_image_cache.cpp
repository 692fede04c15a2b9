/*
 * Decodes base64 images from data URLs and caches the bytes by the full URL text. A lookup tries
 * the index, then decodes strictly within a size limit, then evicts from the front until the new
 * image fits. The entry list, the index and the byte total must change together.
 */
#include "app/ui_logic/data_url_image_cache.h"

#include <array>

namespace quatrima::ui {
namespace {

// -1 marks bytes outside the alphabet. "=" is one of them, so padding in the middle of the data is
// refused.
constexpr std::array<std::int8_t, 256> decodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

}  // namespace

ImageBytesRef decodeBase64Image(std::string_view text, std::size_t maxBytes) {
  static constexpr auto kTable = decodeTable();
  if (text.size() % 4 != 0) return nullptr;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // "TWE=" has 4 characters and 1 padding, so 4 / 4 * 3 - 1 = 2 bytes. The limit is checked before
  // anything is allocated.
  const size_t decodedSize = text.size() / 4 * 3 - padding;
  if (decodedSize > maxBytes) return nullptr;
  auto bytes = std::make_shared<ImageBytes>();
  bytes->reserve(decodedSize);
  const size_t dataLength = text.size() - padding;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < dataLength; ++i) {
    const std::int8_t value = kTable[static_cast<unsigned char>(text[i])];
    if (value < 0) return nullptr;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<std::uint8_t>(buffer >> bits));
      // Keeps only the bits not yet written out, so the buffer cannot overflow and the final zero
      // test sees just the leftovers.
      buffer &= (1u << bits) - 1;
    }
  }
  // Bits left over by the padding must be zero, as every encoder writes them.
  if (buffer != 0) return nullptr;
  return bytes;
}

DataUrlImageCache& DataUrlImageCache::instance() {
  static DataUrlImageCache* cache = new DataUrlImageCache();
  return *cache;
}

ImageBytesRef DataUrlImageCache::lookup(std::string_view dataUrl) {
  const std::string key(dataUrl);
  // A hit does not move the entry, so eviction follows insertion order, not last use.
  if (auto found = index_.find(key); found != index_.end()) return found->second->bytes;
  const size_t comma = dataUrl.find(',');
  if (comma == std::string_view::npos) return nullptr;
  ImageBytesRef bytes = decodeBase64Image(dataUrl.substr(comma + 1), kMaxImageBytes);
  // Failures are not cached; the same bad text is decoded again on the next lookup.
  if (!bytes) return nullptr;
  while (!entries_.empty() && (totalBytes_ + bytes->size() > kMaxTotalBytes || entries_.size() >= kMaxEntries)) {
    totalBytes_ -= entries_.front().bytes->size();
    // The key is read from the front entry, so the index is cleared before that entry is removed.
    index_.erase(entries_.front().key);
    entries_.pop_front();
  }
  entries_.push_back({key, bytes});
  index_[key] = std::prev(entries_.end());
  totalBytes_ += bytes->size();
  return bytes;
}

}  // namespace quatrima::ui
