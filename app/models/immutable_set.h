// A set that never changes once built, kept in sorted order (see ImmutableList for why).
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

namespace quatrima {

template <class T>
class ImmutableSet {
 public:
  using const_iterator = typename std::set<T>::const_iterator;

  ImmutableSet() : items_(sharedEmpty()) {}
  ImmutableSet(std::set<T> items)  // NOLINT(google-explicit-constructor)
      : items_(items.empty() ? sharedEmpty()
                             : std::make_shared<const std::set<T>>(std::move(items))) {}
  ImmutableSet(std::initializer_list<T> items) : ImmutableSet(std::set<T>(items)) {}

  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  bool contains(const T& item) const { return items_->count(item) != 0; }
  const_iterator begin() const { return items_->begin(); }
  const_iterator end() const { return items_->end(); }

  // A copy with `item` added; this same set when it is already there.
  ImmutableSet with(T item) const {
    if (contains(item)) return *this;
    std::set<T> items = *items_;
    items.insert(std::move(item));
    return ImmutableSet(std::move(items));
  }
  // A copy without `item`; this same set when it is absent.
  ImmutableSet without(const T& item) const {
    if (!contains(item)) return *this;
    std::set<T> items = *items_;
    items.erase(item);
    return ImmutableSet(std::move(items));
  }

  std::set<T> toSet() const { return *items_; }
  bool sameAs(const ImmutableSet& other) const { return items_ == other.items_; }

  friend bool operator==(const ImmutableSet& a, const ImmutableSet& b)
    requires std::equality_comparable<T>
  {
    return a.items_ == b.items_ || *a.items_ == *b.items_;
  }

 private:
  static const std::shared_ptr<const std::set<T>>& sharedEmpty() {
    static const auto empty = std::make_shared<const std::set<T>>();
    return empty;
  }

  std::shared_ptr<const std::set<T>> items_;
};

}  // namespace quatrima
