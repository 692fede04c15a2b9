// A long list of rows of one fixed height that builds only the rows in sight. It sits in a
// scrolled window (directly or in a column with other widgets) and asks that window's vertical
// adjustment which part of it shows; it keeps a pool of row widgets and, as the view moves,
// hands each pooled row the index it now shows. Rows that stay in sight are not bound again,
// and `refresh(i)` binds only row i again, so one changed entry costs one row.
#pragma once

#include <cstddef>

#include "app/components/row_pool.h"

namespace quatrima::ui {

class VirtualRows : public RowPool {
 public:
  // `rowHeight` is each row's height and `gap` the space under it.
  VirtualRows(int rowHeight, int gap, MakeRow make, BindRow bind);

  // The entries changed in number or order: the rows in sight are bound again.
  void setCount(std::size_t count);
  std::size_t count() const { return count_; }
  // Entry `index` changed: its row is bound again when it is in sight.
  void refresh(std::size_t index);
  // Every row in sight is bound again.
  void refreshAll();

  int stride() const { return rowHeight_ + gap_; }

 protected:
  void scrolled() override { placeRows(); }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  // Which entries are in sight, [first, last).
  std::pair<std::size_t, std::size_t> rangeInSight() const;
  // Gives the rows in sight their entries, building rows as needed.
  void placeRows();

  int rowHeight_;
  int gap_;
  std::size_t count_ = 0;
};

}  // namespace quatrima::ui
