// What changed between two versions of a list shown row by row: when the entries kept their
// keys in the same order, only the rows whose entry differs are shown again; otherwise every
// row in sight is.
#pragma once

#include <cstddef>
#include <vector>

namespace quatrima::home {

struct RowChanges {
  // The keys differ in number or order.
  bool reordered = false;
  // The rows whose entry changed, when not reordered.
  std::vector<std::size_t> changed;

  bool operator==(const RowChanges&) const = default;
};

template <class T, class Key>
RowChanges rowChanges(const std::vector<T>& before, const std::vector<T>& after, Key key) {
  RowChanges changes;
  if (before.size() != after.size()) {
    changes.reordered = true;
    return changes;
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (key(before[i]) != key(after[i])) {
      changes.reordered = true;
      changes.changed.clear();
      return changes;
    }
    if (!(before[i] == after[i])) changes.changed.push_back(i);
  }
  return changes;
}

}  // namespace quatrima::home
