#include "app/components/measured_rows.h"

#include <algorithm>

namespace quatrima::ui {

MeasuredRows::MeasuredRows(int estimatedHeight, int gap, MakeRow make, BindRow bind)
    : Glib::ObjectBase("QuatrimaMeasuredRows"),
      RowPool(std::move(make), std::move(bind)),
      estimate_(std::max(1, estimatedHeight)),
      gap_(std::max(0, gap)) {}

void MeasuredRows::scrolled() {
  if (placeRows()) queue_resize();
}

void MeasuredRows::setCount(std::size_t count) {
  heights_.assign(count, 0);
  measuredCount_ = 0;
  measuredSum_ = 0;
  offsetsValid_ = 0;
  unbindAll();
  placeRows();
  queue_resize();
}

void MeasuredRows::append(std::size_t count) {
  if (count <= heights_.size()) return;
  heights_.resize(count, 0);
  // Rows already bound keep their entries; only new ones that come into sight are built.
  placeRows();
  queue_resize();
}

void MeasuredRows::refresh(std::size_t index) {
  if (index >= heights_.size()) return;
  for (Slot& slot : slots_) {
    if (slot.bound && slot.index == index) {
      bindSlot(slot, index);
      if (width_ > 0) {
        const int before = heightOf(index);
        setHeight(index, measure(*slot.widget));
        if (heightOf(index) != before) queue_resize();
      }
      queue_allocate();
      return;
    }
  }
  setHeight(index, 0);
}

void MeasuredRows::setHeight(std::size_t index, int height) {
  const int old = heights_[index];
  if (old == height) return;
  if (old > 0) {
    --measuredCount_;
    measuredSum_ -= old;
  }
  if (height > 0) {
    ++measuredCount_;
    measuredSum_ += height;
  }
  heights_[index] = height;
  offsetsValid_ = std::min(offsetsValid_, index + 1);
}

void MeasuredRows::updateOffsets() {
  if (offsets_.size() != heights_.size()) {
    offsets_.resize(heights_.size());
    offsetsValid_ = std::min(offsetsValid_, heights_.size());
  }
  for (std::size_t i = offsetsValid_; i < heights_.size(); ++i) {
    offsets_[i] = i == 0 ? 0 : offsets_[i - 1] + heightOf(i - 1) + gap_;
  }
  offsetsValid_ = heights_.size();
}

int MeasuredRows::offsetOf(std::size_t index) {
  updateOffsets();
  return index < offsets_.size() ? offsets_[index] : totalHeight();
}

int MeasuredRows::totalHeight() const {
  if (heights_.empty()) return 0;
  const long long unmeasured = static_cast<long long>(heights_.size() - measuredCount_);
  return static_cast<int>(measuredSum_ + unmeasured * estimate_ + static_cast<long long>(heights_.size() - 1) * gap_);
}

std::pair<std::size_t, std::size_t> MeasuredRows::rangeInSight() {
  const auto [top, height] = visibleSpan();
  if (height <= 0 || heights_.empty()) return {0, 0};
  updateOffsets();
  const auto startsAfter = [](int offset, double y) { return offset < y; };
  // The first row whose bottom is below the top, and the first row that starts below the end.
  auto first = std::lower_bound(offsets_.begin(), offsets_.end(), top, startsAfter);
  std::size_t firstIndex = static_cast<std::size_t>(first - offsets_.begin());
  if (firstIndex > 0 && offsets_[firstIndex - 1] + heightOf(firstIndex - 1) > top) --firstIndex;
  auto last = std::lower_bound(offsets_.begin() + static_cast<std::ptrdiff_t>(firstIndex), offsets_.end(), top + height,
                               startsAfter);
  return {firstIndex, static_cast<std::size_t>(last - offsets_.begin())};
}

int MeasuredRows::measure(Gtk::Widget& row) const {
  int minimum = 0;
  int natural = 0;
  row.get_preferred_height_for_width(width_, minimum, natural);
  return std::max(1, natural);
}

bool MeasuredRows::placeRows() {
  bool changed = false;
  // Measuring may shrink rows so more fit: place again until the range holds still.
  for (int pass = 0; pass < 4; ++pass) {
    const auto [first, last] = rangeInSight();
    bool measuredNew = false;
    assignRows(first, last, [&](Slot& slot) {
      if (width_ <= 0) return;
      const int before = heightOf(slot.index);
      setHeight(slot.index, measure(*slot.widget));
      if (heightOf(slot.index) != before) measuredNew = true;
    });
    changed = changed || measuredNew;
    if (!measuredNew) break;
  }
  return changed;
}

void MeasuredRows::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = totalHeight(); }

void MeasuredRows::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (allocation.get_width() != width_) {
    // Heights hold for one width only.
    width_ = allocation.get_width();
    std::fill(heights_.begin(), heights_.end(), 0);
    measuredCount_ = 0;
    measuredSum_ = 0;
    offsetsValid_ = 0;
    unbindAll();
  }
  if (placeRows()) queue_resize();
  updateOffsets();
  for (Slot& slot : slots_) {
    if (!slot.bound) continue;
    Gtk::Allocation row(allocation.get_x(), allocation.get_y() + offsets_[slot.index], allocation.get_width(),
                        heightOf(slot.index));
    slot.widget->size_allocate(row);
  }
}

}  // namespace quatrima::ui
