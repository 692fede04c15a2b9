#include "app/components/measured_rows.h"

#include <gdkmm/window.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

namespace quatrima::ui {

MeasuredRows::MeasuredRows(int estimatedHeight, int gap, int padding, MakeRow make, BindRow bind)
    : Glib::ObjectBase("QuatrimaMeasuredRows"),
      RowPool(std::move(make), std::move(bind)),
      estimate_(std::max(1, estimatedHeight)),
      gap_(std::max(0, gap)),
      padding_(std::max(0, padding)) {
  // The rows scroll inside this window, which also keeps rows partly out of sight from
  // drawing or taking clicks outside the list.
  set_has_window(true);
  verticalSet_ = property_vadjustment().signal_changed().connect([this] { followScrolledWindow(); });
  horizontalSet_ = property_hadjustment().signal_changed().connect([this] {
    horizontal_ = get_hadjustment();
    configureAdjustments();
  });
}

MeasuredRows::~MeasuredRows() {
  // GTK takes the adjustments away only once the members are gone (the widget is destroyed in a
  // base class), and the handlers would store them into those members.
  verticalSet_.disconnect();
  horizontalSet_.disconnect();
  vadjustmentMoved_.disconnect();
}

void MeasuredRows::followScrolledWindow() {
  vadjustmentMoved_.disconnect();
  vertical_ = get_vadjustment();
  if (vertical_) vadjustmentMoved_ = vertical_->signal_value_changed().connect([this] { scrolled(); });
  configureAdjustments();
}

void MeasuredRows::scrolled() {
  sliderShown_.reset();  // the scroll bar places its slider for every move of the value
  if (anchoredAtEnd_ && vertical_) {
    atEnd_ = vertical_->get_value() >= vertical_->get_upper() - vertical_->get_page_size() - 0.5;
  }
  const int before = totalHeight();
  // Read upwards from the end, the rows coming into sight at the top are measured only now: the
  // lowest row in sight keeps its place on the screen, or what the user reads would jump down by
  // what the new rows differ from the estimate.
  std::size_t held = 0;
  int heldAt = -1;
  if (anchoredAtEnd_ && vertical_ && !atEnd_) {
    const std::size_t last = rangeInSight().second;
    if (last > 0) {
      held = last - 1;
      heldAt = offsets_[held];
    }
  }
  placeRows();
  contentChanged(before);
  // Moving the view places the rows again there.
  if (heldAt >= 0 && offsetOf(held) != heldAt) vertical_->set_value(vertical_->get_value() + offsetOf(held) - heldAt);
  // Every row in sight moves.
  queue_allocate();
  queue_draw();
}

void MeasuredRows::contentChanged(int heightBefore) {
  const int before = heightBefore + 2 * padding_;
  const int after = totalHeight() + 2 * padding_;
  const int page = get_allocated_height();
  if (after != before && (before <= page || after <= page)) queue_resize();
  configureAdjustments();
}

void MeasuredRows::configureAdjustments() {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  // Configuring an adjustment makes its scroll bar ask for a new layout of the whole window, even
  // a hidden one's: the width rarely changes, so it is left alone when it did not.
  if (horizontal_ && (horizontal_->get_upper() != width || horizontal_->get_page_size() != width)) {
    horizontal_->configure(0, 0, width, width * 0.1, width * 0.9, width);
  }
  if (vertical_) {
    const double upper = std::max<double>(totalHeight() + 2 * padding_, height);
    const double value = atEnd_ ? upper - height : std::clamp(vertical_->get_value(), 0.0, upper - height);
    if (!atEnd_ && lengthenedBelowSight(value, upper, height)) return;
    sliderShown_.reset();
    vertical_->configure(value, 0, upper, height * 0.1, height * 0.9, height);
    if (anchoredAtEnd_ && !atEnd_ && value >= upper - height - 0.5) {
      // The rows shrank until their end came into view: it is followed from now on, and rows
      // that no longer fill the page move to its bottom.
      atEnd_ = true;
      queue_allocate();
    }
  }
}

bool MeasuredRows::lengthenedBelowSight(double value, double upper, double height) {
  Gtk::Adjustment& vertical = *vertical_.operator->();
  // Only a content grown below the part in sight, the rest of the adjustment as it was. At the
  // bottom a scroll bar's steppers change sensitivity, which only its own handler knows.
  if (upper <= vertical.get_upper() || value != vertical.get_value() || vertical.get_lower() != 0 ||
      vertical.get_page_size() != height || value >= vertical.get_upper() - height) {
    return false;
  }
  auto* window = dynamic_cast<Gtk::ScrolledWindow*>(get_parent());
  Gtk::Scrollbar* bar = window != nullptr ? window->get_vscrollbar() : nullptr;
  if (bar == nullptr || bar->get_adjustment() != vertical_) return false;
  // GTK's scroll bar answers every change of its adjustment by measuring itself and its scrolled
  // window again, though a longer content changes no size, only where its slider sits; that
  // layout was most of what a message arriving out of sight cost. Its handler is held back
  // while the bound changes and the scroll bar only places its slider again; the scrolled
  // window's own handlers (whether a scroll bar shows) still run.
  GObject* adjustment = G_OBJECT(vertical.gobj());
  static const guint changed = g_signal_lookup("changed", GTK_TYPE_ADJUSTMENT);
  const auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
  const ScrollRange shown = sliderShown_.value_or(ScrollRange{value, vertical.get_upper(), height});
  g_signal_handlers_block_matched(adjustment, match, changed, 0, nullptr, nullptr, bar->gobj());
  vertical.set_upper(upper);
  g_signal_handlers_unblock_matched(adjustment, match, changed, 0, nullptr, nullptr, bar->gobj());
  // In a long conversation one more message moves the slider by a fraction of a pixel; placing
  // it again would still lay out and paint the scroll bar for nothing to see.
  if (sliderMovesVisibly(shown, ScrollRange{value, upper, height}, bar->get_allocated_height())) {
    sliderShown_.reset();
    bar->queue_allocate();
  } else {
    sliderShown_ = shown;
  }
  return true;
}

void MeasuredRows::anchorAtEnd() {
  anchoredAtEnd_ = true;
  scrollToEnd();
}

void MeasuredRows::scrollToEnd() {
  if (!anchoredAtEnd_ || atEnd_) return;
  atEnd_ = true;
  const int before = totalHeight();
  placeRows();
  contentChanged(before);
  queue_allocate();
}

void MeasuredRows::setCount(std::size_t count) {
  const int before = totalHeight();
  heights_.assign(count, 0);
  measuredCount_ = 0;
  measuredSum_ = 0;
  offsetsValid_ = 0;
  unbindAll();
  placeRows();
  contentChanged(before);
  queue_allocate();
}

void MeasuredRows::append(std::size_t count) {
  if (count <= heights_.size()) return;
  const int before = totalHeight();
  const std::size_t bindingsBefore = bindings_;
  heights_.resize(count, 0);
  // Rows already bound keep their entries; only new ones that come into sight are built. When
  // none did, nothing in sight changed: only the scroll bar learns the new height.
  placeRows();
  contentChanged(before);
  if (bindings_ != bindingsBefore) queue_allocate();
}

void MeasuredRows::refresh(std::size_t index) {
  if (index >= heights_.size()) return;
  for (Slot& slot : slots_) {
    if (slot.bound && slot.index == index) {
      bindSlot(slot, index);
      if (width_ > 0) {
        const int before = totalHeight();
        setHeight(index, measure(*slot.widget));
        contentChanged(before);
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
  const auto [top, height] = span();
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

void MeasuredRows::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = totalHeight() + 2 * padding_;
}

std::pair<double, double> MeasuredRows::span() const {
  // At the end the last row's bottom meets the page's, however few rows there are; measuring
  // the rows there moves the top, never the end.
  if (atEnd_) return {totalHeight() + padding_ - static_cast<double>(get_allocated_height()), get_allocated_height()};
  const double top = vertical_ ? vertical_->get_value() : 0;
  return {top - padding_, get_allocated_height()};
}

void MeasuredRows::on_realize() {
  set_realized();
  const Gtk::Allocation allocation = get_allocation();
  GdkWindowAttr attributes{};
  attributes.x = allocation.get_x();
  attributes.y = allocation.get_y();
  attributes.width = allocation.get_width();
  attributes.height = allocation.get_height();
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(Gtk::Widget::gobj());
  attributes.event_mask = static_cast<int>(get_events()) | GDK_EXPOSURE_MASK;
  const Glib::RefPtr<Gdk::Window> window =
      Gdk::Window::create(get_parent_window(), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  set_window(window);
  register_window(window);
}

void MeasuredRows::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (get_realized()) {
    get_window()->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(), allocation.get_height());
  }
  const int before = totalHeight();
  const int width = std::max(1, allocation.get_width() - 2 * padding_);
  if (width != width_) {
    // Heights hold for one width only.
    width_ = width;
    std::fill(heights_.begin(), heights_.end(), 0);
    measuredCount_ = 0;
    measuredSum_ = 0;
    offsetsValid_ = 0;
    unbindAll();
  }
  placeRows();
  contentChanged(before);
  allocateRows();
}

void MeasuredRows::allocateRows() {
  updateOffsets();
  const double top = span().first;
  for (Slot& slot : slots_) {
    if (!slot.bound) continue;
    const Gtk::Allocation row(padding_, static_cast<int>(offsets_[slot.index] - top), width_, heightOf(slot.index));
    slot.widget->size_allocate(row);
  }
}

}  // namespace quatrima::ui
