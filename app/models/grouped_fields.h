// Reading many fields of one object, each under one or more spellings, in one walk.
//
// A reader names its fields once in a table of spellings (`SpelledKey`), each field's spellings
// next to each other in the order they are tried, as firstPresent tries them. `GroupedFields`
// walks the object once, keeps the value of every spelling it knows, and answers each field from
// that, where looking every spelling up would search the object again for each (a chat message
// has about thirty spellings). It reads exactly as firstPresent on the object: a repeated key
// counts with its last value, a null value like a missing one, and a key the object lacks is
// asked of the object's fill-in.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/models/date_time.h"
#include "app/models/json_read.h"

namespace quatrima::json_read {

struct SpelledKey {
  std::string_view key;
  std::uint8_t field;
};

// The table of a reader's spellings, with what finding a key in it needs; built at compile time.
template <std::size_t N>
class SpellingTable {
 public:
  static_assert(N <= 64, "a key length's mask holds at most 64 spellings");
  static constexpr std::size_t kLongestKey = 31;
  static constexpr std::size_t kMaxFields = 32;

  consteval explicit SpellingTable(const std::array<SpelledKey, N>& keys) : keys_(keys) {
    for (std::size_t index = 0; index < N; ++index) {
      const SpelledKey& spelling = keys_[index];
      if (spelling.key.empty() || spelling.key.size() > kLongestKey) throw std::logic_error("a spelling has 1 to 31 bytes");
      if (spelling.field >= kMaxFields) throw std::logic_error("too many fields");
      if (index > 0 && keys_[index - 1].field != spelling.field && counts_[spelling.field] != 0) {
        throw std::logic_error("a field's spellings must be next to each other");
      }
      if (counts_[spelling.field]++ == 0) firsts_[spelling.field] = static_cast<std::uint8_t>(index);
      byLength_[spelling.key.size()] |= std::uint64_t{1} << index;
    }
  }

  // The spelling's place in the table, or N when the table does not have it.
  std::size_t find(std::string_view key) const noexcept {
    if (key.size() > kLongestKey) return N;
    for (std::uint64_t mask = byLength_[key.size()]; mask != 0; mask &= mask - 1) {
      const auto index = static_cast<std::size_t>(std::countr_zero(mask));
      const std::string_view candidate = keys_[index].key;
      if (candidate.front() == key.front() && candidate == key) return index;
    }
    return N;
  }
  const SpelledKey& operator[](std::size_t index) const noexcept { return keys_[index]; }
  static constexpr std::size_t size() noexcept { return N; }
  std::size_t firstOf(std::uint8_t field) const noexcept { return firsts_[field]; }
  std::size_t countOf(std::uint8_t field) const noexcept { return counts_[field]; }

 private:
  std::array<SpelledKey, N> keys_;
  std::array<std::uint64_t, kLongestKey + 1> byLength_{};
  std::array<std::uint8_t, kMaxFields> firsts_{};
  std::array<std::uint8_t, kMaxFields> counts_{};
};

template <std::size_t N>
class GroupedFields {
 public:
  // Reads `object` through `table`; both must outlive this.
  GroupedFields(const SpellingTable<N>& table, View object) noexcept
      : GroupedFields(table, object, [](std::string_view, View) {}) {}
  // The same, handing every field of the object to `also(key, value)` as the walk passes it.
  template <class Also>
  GroupedFields(const SpellingTable<N>& table, View object, Also&& also) : table_(table), object_(object) {
    walked_ = object.isObject();
    if (!walked_) return;
    object.forEachField([this, &also](std::string_view key, View value) {
      also(key, value);
      const std::size_t index = table_.find(key);
      if (index < N) values_[index] = value;
    });
  }

  // From now on the keys the object lacks are read from `lent`: the same object with a fill-in.
  void lendFrom(View lent) noexcept { object_ = lent; }

  // The first of the field's spellings whose value is there and not null, or a missing view:
  // firstPresent(object, the field's spellings).
  View first(std::uint8_t field) const noexcept {
    const std::size_t begin = table_.firstOf(field);
    const std::size_t end = begin + table_.countOf(field);
    for (std::size_t index = begin; index < end; ++index) {
      const std::string_view key = table_[index].key;
      const View value = !walked_ ? object_[key] : values_[index] ? values_[index] : object_.fillInFor(key);
      if (!value.isNull()) return value;
    }
    return {};
  }

  // The readers of json_read.h for one field: its text form (or `fallback` when absent), the
  // same or nothing, true only for a true flag, and its date.
  std::string text(std::uint8_t field, std::string_view fallback = {}) const {
    const View value = first(field);
    return value ? textForm(value) : std::string(fallback);
  }
  std::optional<std::string> optionalText(std::uint8_t field) const {
    const View value = first(field);
    return value ? std::optional<std::string>(textForm(value)) : std::nullopt;
  }
  bool trueOnly(std::uint8_t field) const { return first(field).boolean(); }
  std::optional<DateTime> date(std::uint8_t field) const {
    const View value = first(field);
    return value ? dateFrom(value) : std::nullopt;
  }

 private:
  const SpellingTable<N>& table_;
  View object_;
  bool walked_ = false;
  std::array<View, N> values_{};
};

}  // namespace quatrima::json_read
