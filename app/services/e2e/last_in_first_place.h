// Lists where a later entry of the same key replaces the earlier one where it stood: the
// recipients of a new epoch (one share per user, in the order the members came) and a merged
// keyring (one key per id, restored keys first) are built by this rule.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quatrima::e2e {

template <class Key, class Item>
class LastInFirstPlace {
 public:
  // Appends `item`, or puts it in the place of the earlier item of the same key.
  void put(const Key& key, Item item) {
    const auto [at, added] = placeOf_.try_emplace(key, items_.size());
    if (added) {
      items_.push_back(std::move(item));
    } else {
      items_[at->second] = std::move(item);
    }
  }
  void reserve(std::size_t count) {
    items_.reserve(count);
    placeOf_.reserve(count);
  }
  std::vector<Item> take() && { return std::move(items_); }

 private:
  std::vector<Item> items_;
  std::unordered_map<Key, std::size_t> placeOf_;
};

}  // namespace quatrima::e2e
