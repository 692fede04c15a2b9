/*
 * Turns the scroll position into a range of entries and gives only those a pooled row widget.
 * Scrolling, a new count and a new allocation all lead to placeRows(), which hands the range to
 * the pool; on_size_allocate() then puts each bound row at the position its index gives.
 */
#include "app/components/virtual_rows.h"

#include <algorithm>
#include <cmath>

namespace quatrima::ui {

VirtualRows::VirtualRows(int rowHeight, int gap, MakeRow make, BindRow bind)
    : Glib::ObjectBase("QuatrimaVirtualRows"),
      RowPool(std::move(make), std::move(bind)),
      rowHeight_(std::max(1, rowHeight)),
      gap_(std::max(0, gap)) {}

void VirtualRows::setCount(std::size_t count) {
  const bool resized = count != count_;
  count_ = count;
  // Entries may have changed under the same index, so no row may keep its binding as still valid.
  unbindAll();
  if (resized) queue_resize();
  placeRows();
  queue_allocate();
}

void VirtualRows::refresh(std::size_t index) {
  for (Slot& slot : slots_) {
    if (slot.bound && slot.index == index) bindSlot(slot, index);
  }
}

void VirtualRows::refreshAll() {
  for (Slot& slot : slots_) {
    if (slot.bound) bindSlot(slot, slot.index);
  }
}

std::pair<std::size_t, std::size_t> VirtualRows::rangeInSight() const {
  const auto [top, height] = visibleSpan();
  if (height <= 0 || count_ == 0) return {0, 0};
  const double stride = rowHeight_ + gap_;
  // The stride is at least 1, as the constructor bounds both parts. With stride 50, top 120 and
  // height 200, the range is floor(2.4) = 2 to ceil(6.4) = 7, so entries 2 to 6, cut off at the
  // count.
  const double first = std::max(0.0, std::floor(top / stride));
  const double last = std::max(0.0, std::ceil((top + height) / stride));
  const auto clamp = [this](double value) { return std::min(count_, static_cast<std::size_t>(value)); };
  return {clamp(first), clamp(last)};
}

void VirtualRows::placeRows() {
  const auto [first, last] = rangeInSight();
  assignRows(first, last);
}

void VirtualRows::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // The last row has no gap under it: three rows of 40 with gap 10 need 140.
  minimum = natural = count_ == 0 ? 0 : static_cast<int>(count_) * (rowHeight_ + gap_) - gap_;
}

void VirtualRows::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  placeRows();
  for (Slot& slot : slots_) {
    if (!slot.bound) continue;
    int minimum = 0;
    int natural = 0;
    // GTK wants every child measured before it is placed.
    slot.widget->get_preferred_height_for_width(allocation.get_width(), minimum, natural);
    Gtk::Allocation row(allocation.get_x(), allocation.get_y() + static_cast<int>(slot.index) * (rowHeight_ + gap_),
                        allocation.get_width(), rowHeight_);
    slot.widget->size_allocate(row);
  }
}

}  // namespace quatrima::ui
