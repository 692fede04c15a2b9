// A list that never changes once built.
//
// Copies share one vector, so copying a state snapshot or a record copies a pointer, and a
// screen can tell a replaced list from an unchanged one by identity (`sameAs`). A writer takes
// `toVector()`, changes that copy and builds a new list from it. Every empty list of one element
// type shares a single empty vector.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace quatrima {

template <class T>
class ImmutableList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  ImmutableList() : items_(sharedEmpty()) {}
  // Implicit, so that a freshly built vector can be handed to copyWith as it is.
  ImmutableList(std::vector<T> items)  // NOLINT(google-explicit-constructor)
      : items_(items.empty() ? sharedEmpty()
                             : std::make_shared<const std::vector<T>>(std::move(items))) {}
  ImmutableList(std::initializer_list<T> items) : ImmutableList(std::vector<T>(items)) {}

  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  const T& operator[](std::size_t index) const { return (*items_)[index]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const_iterator begin() const { return items_->begin(); }
  const_iterator end() const { return items_->end(); }

  const std::vector<T>& items() const { return *items_; }
  std::vector<T> toVector() const { return *items_; }

  // Whether both are the very same list (not merely equal elements).
  bool sameAs(const ImmutableList& other) const { return items_ == other.items_; }

  friend bool operator==(const ImmutableList& a, const ImmutableList& b)
    requires std::equality_comparable<T>
  {
    return a.items_ == b.items_ || *a.items_ == *b.items_;
  }

 private:
  static const std::shared_ptr<const std::vector<T>>& sharedEmpty() {
    static const auto empty = std::make_shared<const std::vector<T>>();
    return empty;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace quatrima
