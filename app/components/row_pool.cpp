/*
 * Recycles a set of row widgets among the entries of a long list. A subclass can ask visibleSpan()
 * what part shows, hands the matching range to assignRows() and positions the rows itself. A
 * scroll calls scrolled() at once and then queues an allocation. `slots_` is the only record of
 * the child widgets, so the container overrides work from it too.
 */
#include "app/components/row_pool.h"

#include <gtkmm/viewport.h>

#include <algorithm>

namespace quatrima::ui {

RowPool::RowPool(MakeRow make, BindRow bind) : make_(std::move(make)), bind_(std::move(bind)) {
  set_has_window(false);
  // A new allocation alone does not redraw the whole list.
  set_redraw_on_allocate(false);
}

RowPool::~RowPool() {
  // The adjustment is shared and may outlive the list, while its handlers capture `this`.
  adjustmentChanged_.disconnect();
  adjustmentMoved_.disconnect();
  std::vector<Slot> slots;
  // Emptied before unparenting, so that a container call made meanwhile finds no half-removed
  // rows.
  slots.swap(slots_);
  for (Slot& slot : slots) slot.widget->unparent();
}

void RowPool::followAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  adjustmentChanged_.disconnect();
  adjustmentMoved_.disconnect();
  adjustment_ = adjustment;
  // A null adjustment just ends the following; visibleSpan() then reports the whole allocation.
  if (!adjustment_) return;
  // Scrolling places rows at once; the allocation that follows only moves them.
  adjustmentMoved_ = adjustment_->signal_value_changed().connect([this] {
    scrolled();
    queue_allocate();
  });
  adjustmentChanged_ = adjustment_->signal_changed().connect([this] { queue_allocate(); });
}

Gtk::Widget* RowPool::rowShowing(std::size_t index) const {
  for (const Slot& slot : slots_) {
    if (slot.bound && slot.index == index) return slot.widget;
  }
  return nullptr;
}

// The top is the scroll value minus the list's offset in the content. With the list 120 px down, a
// value of 300 gives 180, and a value of 50 gives -70: the list then starts below the top edge of
// the view.
std::pair<double, double> RowPool::visibleSpan() const {
  const double height = get_allocation().get_height();
  if (!adjustment_ || adjustment_->get_page_size() <= 0) return {0, height};
  // Where this list starts in the scrolled content: its place inside the viewport's child.
  double offset = 0;
  for (const Gtk::Widget* up = get_parent(); up != nullptr; up = up->get_parent()) {
    if (const auto* viewport = dynamic_cast<const Gtk::Viewport*>(up)) {
      if (const Gtk::Widget* content = viewport->get_child()) {
        int x = 0;
        int y = 0;
        if (const_cast<RowPool*>(this)->translate_coordinates(*const_cast<Gtk::Widget*>(content), 0, 0, x, y)) {
          offset = y;
        }
      }
      break;
    }
  }
  return {adjustment_->get_value() - offset, adjustment_->get_page_size()};
}

// The slot is marked before `bind_` runs, so rowShowing() already finds the row from inside the
// callback. A hidden row is shown only once it has its new content.
void RowPool::bindSlot(Slot& slot, std::size_t index) {
  slot.index = index;
  slot.bound = true;
  ++bindings_;
  bind_(*slot.widget, index);
  if (!slot.widget->get_visible()) slot.widget->show();
}

// Hides nothing: the rows stay as they are until the next assignRows(), which then binds every row
// it needs afresh.
void RowPool::unbindAll() {
  for (Slot& slot : slots_) slot.bound = false;
}

// Needs first <= last, as the difference is unsigned. With rows on 3, 4 and 5 and a call for [4,
// 7), 4 and 5 stay untouched and the row of 3 is bound to 6. The slot passed to `placed` is good
// only during that call, since a later push_back may move the slots.
void RowPool::assignRows(std::size_t first, std::size_t last, const std::function<void(Slot&)>& placed) {
  std::vector<bool> covered(last - first, false);
  // Slots by position in `slots_`, which grows below.
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    // If two slots claim the same entry, the first keeps it and the second becomes free.
    if (slot.bound && slot.index >= first && slot.index < last && !covered[slot.index - first]) {
      covered[slot.index - first] = true;
    } else {
      free.push_back(i);
    }
  }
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
    if (placed) placed(*slot);
  }
  for (std::size_t i = nextFree; i < free.size(); ++i) {
    Slot& slot = slots_[free[i]];
    slot.bound = false;
    if (slot.widget->get_visible()) slot.widget->hide();
  }
}

void RowPool::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // Works on a copy because the callback may remove a row, which erases from `slots_`.
  std::vector<Gtk::Widget*> widgets;
  widgets.reserve(slots_.size());
  for (const Slot& slot : slots_) widgets.push_back(slot.widget);
  for (Gtk::Widget* widget : widgets) callback(widget->gobj(), data);
}

void RowPool::on_add(Gtk::Widget*) {
  // Rows come only from the row maker.
}

void RowPool::on_remove(Gtk::Widget* child) {
  const auto it = std::find_if(slots_.begin(), slots_.end(), [child](const Slot& slot) { return slot.widget == child; });
  if (it == slots_.end()) return;
  // Read before unparenting; a hidden row took no room, so its removal needs no new layout.
  const bool visible = child->get_visible();
  slots_.erase(it);
  child->unparent();
  if (visible) queue_resize();
}

// Tells GTK that this container accepts no children from outside.
GType RowPool::child_type_vfunc() const { return G_TYPE_NONE; }

Gtk::SizeRequestMode RowPool::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void RowPool::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Rows never force a width on the list; it takes what its parent gives.
  minimum = 0;
  natural = 0;
}

void RowPool::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  // The width is ignored, so a list's height must not depend on it here.
  get_preferred_height_vfunc(minimum, natural);
}

void RowPool::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

}  // namespace quatrima::ui
