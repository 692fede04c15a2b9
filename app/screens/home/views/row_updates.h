// Hands a list's new entries to its pooled rows: every row in sight again when the entries
// changed in number or order (or on the first showing), else only the rows whose entry changed.
#pragma once

#include <vector>

#include "app/components/virtual_rows.h"
#include "app/screens/home/logic/row_changes.h"

namespace quatrima::home {

// Replaces `shown` with `next`; true when the rows were all bound again.
template <class T, class Key>
bool showRows(ui::VirtualRows& rows, std::vector<T>& shown, std::vector<T> next, bool& shownOnce, Key key) {
  const RowChanges changes = rowChanges(shown, next, key);
  shown = std::move(next);
  if (shownOnce && !changes.reordered) {
    for (std::size_t index : changes.changed) rows.refresh(index);
    return false;
  }
  shownOnce = true;
  rows.setCount(shown.size());
  return true;
}

}  // namespace quatrima::home
