#include "app/components/measured_rows.h"

#include <gtkmm/viewport.h>

#include <algorithm>

namespace quatrima::ui {

namespace {

// How far down the scrolled content `list` starts: its place in the viewport's child.
double offsetInScrolledContent(Gtk::Widget& list) {
  for (Gtk::Widget* up = list.get_parent(); up != nullptr; up = up->get_parent()) {
    auto* viewport = dynamic_cast<Gtk::Viewport*>(up);
    if (viewport == nullptr) continue;
    Gtk::Widget* content = viewport->get_child();
    int x = 0;
    int y = 0;
    if (content != nullptr && list.translate_coordinates(*content, 0, 0, x, y)) return y;
    return 0;
  }
  return 0;
}

}  // namespace

MeasuredRows::MeasuredRows(int estimatedHeight, int gap, MakeRow make, BindRow bind)
    : Glib::ObjectBase("QuatrimaMeasuredRows"),
      estimate_(std::max(1, estimatedHeight)),
      gap_(std::max(0, gap)),
      make_(std::move(make)),
      bind_(std::move(bind)) {
  set_has_window(false);
  set_redraw_on_allocate(false);
}

MeasuredRows::~MeasuredRows() {
  adjustmentChanged_.disconnect();
  adjustmentMoved_.disconnect();
  std::vector<Slot> slots;
  slots.swap(slots_);
  for (Slot& slot : slots) slot.widget->unparent();
}

void MeasuredRows::followAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  adjustmentChanged_.disconnect();
  adjustmentMoved_.disconnect();
  adjustment_ = adjustment;
  if (!adjustment_) return;
  adjustmentMoved_ = adjustment_->signal_value_changed().connect([this] {
    if (placeRows()) queue_resize();
    queue_allocate();
  });
  adjustmentChanged_ = adjustment_->signal_changed().connect([this] { queue_allocate(); });
}

void MeasuredRows::setCount(std::size_t count) {
  heights_.assign(count, 0);
  measuredCount_ = 0;
  measuredSum_ = 0;
  offsetsValid_ = 0;
  for (Slot& slot : slots_) slot.bound = false;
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

Gtk::Widget* MeasuredRows::rowShowing(std::size_t index) const {
  for (const Slot& slot : slots_) {
    if (slot.bound && slot.index == index) return slot.widget;
  }
  return nullptr;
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
  double top = 0;
  double height = get_allocation().get_height();
  if (adjustment_ && adjustment_->get_page_size() > 0) {
    top = adjustment_->get_value() - offsetInScrolledContent(*this);
    height = adjustment_->get_page_size();
  }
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

void MeasuredRows::bindSlot(Slot& slot, std::size_t index) {
  slot.index = index;
  slot.bound = true;
  ++bindings_;
  bind_(*slot.widget, index);
  if (!slot.widget->get_visible()) slot.widget->show();
}

bool MeasuredRows::placeRows() {
  bool changed = false;
  // Measuring may shrink rows so more fit: place again until the range holds still.
  for (int pass = 0; pass < 4; ++pass) {
    const auto [first, last] = rangeInSight();
    std::vector<bool> covered(last - first, false);
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const Slot& slot = slots_[i];
      if (slot.bound && slot.index >= first && slot.index < last && !covered[slot.index - first]) {
        covered[slot.index - first] = true;
      } else {
        free.push_back(i);
      }
    }
    bool measuredNew = false;
    std::size_t nextFree = 0;
    for (std::size_t index = first; index < last; ++index) {
      if (covered[index - first]) continue;
      Slot* slot = nullptr;
      if (nextFree < free.size()) {
        slot = &slots_[free[nextFree++]];
      } else {
        Gtk::Widget* widget = make_();
        widget->set_parent(*this);
        slots_.push_back(Slot{widget});
        slot = &slots_.back();
      }
      bindSlot(*slot, index);
      if (width_ > 0) {
        const int before = heightOf(index);
        setHeight(index, measure(*slot->widget));
        if (heightOf(index) != before) measuredNew = true;
      }
    }
    for (std::size_t i = nextFree; i < free.size(); ++i) {
      Slot& slot = slots_[free[i]];
      slot.bound = false;
      if (slot.widget->get_visible()) slot.widget->hide();
    }
    changed = changed || measuredNew;
    if (!measuredNew) break;
  }
  return changed;
}

void MeasuredRows::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  std::vector<Gtk::Widget*> widgets;
  widgets.reserve(slots_.size());
  for (const Slot& slot : slots_) widgets.push_back(slot.widget);
  for (Gtk::Widget* widget : widgets) callback(widget->gobj(), data);
}

void MeasuredRows::on_add(Gtk::Widget*) {
  // Rows come only from the row maker.
}

void MeasuredRows::on_remove(Gtk::Widget* child) {
  const auto it = std::find_if(slots_.begin(), slots_.end(), [child](const Slot& slot) { return slot.widget == child; });
  if (it == slots_.end()) return;
  slots_.erase(it);
  child->unparent();
  queue_resize();
}

GType MeasuredRows::child_type_vfunc() const { return G_TYPE_NONE; }

Gtk::SizeRequestMode MeasuredRows::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void MeasuredRows::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 0;
  natural = 0;
}

void MeasuredRows::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = totalHeight(); }

void MeasuredRows::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void MeasuredRows::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void MeasuredRows::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (allocation.get_width() != width_) {
    // Heights hold for one width only.
    width_ = allocation.get_width();
    std::fill(heights_.begin(), heights_.end(), 0);
    measuredCount_ = 0;
    measuredSum_ = 0;
    offsetsValid_ = 0;
    for (Slot& slot : slots_) slot.bound = false;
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
