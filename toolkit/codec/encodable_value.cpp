#include "toolkit/codec/encodable_value.h"

#include <iterator>

// The special members live here so that the compiler sees the variant's moves only in this file;
// GCC 12 flags them with false "may be used uninitialized" warnings when they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qtk {

EncodableValue::EncodableValue(const EncodableValue& other) = default;
EncodableValue::EncodableValue(EncodableValue&& other) noexcept = default;
EncodableValue& EncodableValue::operator=(const EncodableValue& other) = default;
EncodableValue& EncodableValue::operator=(EncodableValue&& other) noexcept = default;
EncodableValue::~EncodableValue() = default;

int64_t EncodableValue::asInteger() const {
  if (const auto* narrow = std::get_if<int32_t>(this)) return *narrow;
  return std::get<int64_t>(*this);
}

const EncodableValue* EncodableValue::findInMap(const std::string& key) const {
  const auto* map = std::get_if<EncodableMap>(this);
  if (!map) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

std::optional<int64_t> EncodableValue::findInteger(const std::string& key) const {
  const EncodableValue* entry = findInMap(key);
  if (!entry || !entry->isInteger()) return std::nullopt;
  return entry->asInteger();
}

const char* EncodableValue::kindName() const {
  static constexpr const char* kNames[] = {"null",   "bool",  "int32", "int64", "double",
                                           "string", "bytes", "list",  "map"};
  static_assert(std::size(kNames) == std::variant_size_v<Variant>);
  return kNames[index()];
}

}  // namespace qtk
