// A map that never changes once built; entries keep the order in which they were added.
//
// Copies share one table (see ImmutableList for why). `with` and `without` build a changed copy
// and leave the original alone. Building from entries with a repeated key keeps the first
// entry's place and the last entry's value, as a map filled one entry at a time would.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quatrima {

template <class K, class V>
class ImmutableMap {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  ImmutableMap() : data_(sharedEmpty()) {}
  ImmutableMap(std::vector<Entry> entries)  // NOLINT(google-explicit-constructor)
      : data_(entries.empty() ? sharedEmpty() : build(std::move(entries))) {}
  ImmutableMap(std::initializer_list<Entry> entries) : ImmutableMap(std::vector<Entry>(entries)) {}

  std::size_t size() const { return data_->entries.size(); }
  bool empty() const { return data_->entries.empty(); }
  const_iterator begin() const { return data_->entries.begin(); }
  const_iterator end() const { return data_->entries.end(); }

  // The value of `key`, or nullptr; the pointer lives as long as this map's table.
  const V* find(const K& key) const {
    const auto found = data_->index.find(key);
    return found == data_->index.end() ? nullptr : &data_->entries[found->second].second;
  }
  bool contains(const K& key) const { return data_->index.count(key) != 0; }

  // A copy with `key` set to `value` (in its place when present, else appended).
  ImmutableMap with(K key, V value) const {
    std::vector<Entry> entries = data_->entries;
    if (const auto found = data_->index.find(key); found != data_->index.end()) {
      entries[found->second].second = std::move(value);
    } else {
      entries.emplace_back(std::move(key), std::move(value));
    }
    return ImmutableMap(std::move(entries));
  }

  // A copy without `key`; this same map when the key is absent.
  ImmutableMap without(const K& key) const {
    if (!contains(key)) return *this;
    std::vector<Entry> entries;
    entries.reserve(size() - 1);
    for (const Entry& entry : data_->entries) {
      if (!(entry.first == key)) entries.push_back(entry);
    }
    return ImmutableMap(std::move(entries));
  }

  std::vector<Entry> toVector() const { return data_->entries; }
  bool sameAs(const ImmutableMap& other) const { return data_ == other.data_; }

  friend bool operator==(const ImmutableMap& a, const ImmutableMap& b)
    requires std::equality_comparable<K> && std::equality_comparable<V>
  {
    return a.data_ == b.data_ || a.data_->entries == b.data_->entries;
  }

 private:
  struct Data {
    std::vector<Entry> entries;
    std::unordered_map<K, std::size_t> index;
  };

  static std::shared_ptr<const Data> build(std::vector<Entry> entries) {
    auto data = std::make_shared<Data>();
    data->entries.reserve(entries.size());
    for (Entry& entry : entries) {
      const auto [place, added] = data->index.emplace(entry.first, data->entries.size());
      if (added) {
        data->entries.push_back(std::move(entry));
      } else {
        data->entries[place->second].second = std::move(entry.second);
      }
    }
    return data;
  }

  static const std::shared_ptr<const Data>& sharedEmpty() {
    static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
    return empty;
  }

  std::shared_ptr<const Data> data_;
};

}  // namespace quatrima
