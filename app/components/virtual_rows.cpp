#include "app/components/virtual_rows.h"

#include <gtkmm/viewport.h>

#include <algorithm>
#include <cmath>

namespace quatrima::ui {

VirtualRows::VirtualRows(int rowHeight, int gap, MakeRow make, BindRow bind)
    : Glib::ObjectBase("QuatrimaVirtualRows"),
      rowHeight_(std::max(1, rowHeight)),
      gap_(std::max(0, gap)),
      make_(std::move(make)),
      bind_(std::move(bind)) {
  set_has_window(false);
  set_redraw_on_allocate(false);
}

VirtualRows::~VirtualRows() {
  adjustmentChanged_.disconnect();
  adjustmentMoved_.disconnect();
  std::vector<Slot> slots;
  slots.swap(slots_);
  for (Slot& slot : slots) slot.widget->unparent();
}

void VirtualRows::followAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  adjustmentChanged_.disconnect();
  adjustmentMoved_.disconnect();
  adjustment_ = adjustment;
  if (!adjustment_) return;
  // Scrolling places rows at once; the allocation that follows only moves them.
  adjustmentMoved_ = adjustment_->signal_value_changed().connect([this] {
    placeRows();
    queue_allocate();
  });
  adjustmentChanged_ = adjustment_->signal_changed().connect([this] { queue_allocate(); });
}

void VirtualRows::setCount(std::size_t count) {
  const bool resized = count != count_;
  count_ = count;
  for (Slot& slot : slots_) slot.bound = false;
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

Gtk::Widget* VirtualRows::rowShowing(std::size_t index) const {
  for (const Slot& slot : slots_) {
    if (slot.bound && slot.index == index) return slot.widget;
  }
  return nullptr;
}

std::pair<std::size_t, std::size_t> VirtualRows::rangeInSight() const {
  const Gtk::Allocation own = get_allocation();
  double top = 0;
  double height = own.get_height();
  if (adjustment_ && adjustment_->get_page_size() > 0) {
    // Where this list starts in the scrolled content: its place inside the viewport's child.
    double offset = 0;
    for (const Gtk::Widget* up = get_parent(); up != nullptr; up = up->get_parent()) {
      if (const auto* viewport = dynamic_cast<const Gtk::Viewport*>(up)) {
        if (const Gtk::Widget* content = viewport->get_child()) {
          int x = 0;
          int y = 0;
          if (const_cast<VirtualRows*>(this)->translate_coordinates(*const_cast<Gtk::Widget*>(content), 0, 0, x, y)) {
            offset = y;
          }
        }
        break;
      }
    }
    top = adjustment_->get_value() - offset;
    height = adjustment_->get_page_size();
  }
  if (height <= 0 || count_ == 0) return {0, 0};
  const double stride = rowHeight_ + gap_;
  const double first = std::max(0.0, std::floor(top / stride));
  const double last = std::max(0.0, std::ceil((top + height) / stride));
  const auto clamp = [this](double value) { return std::min(count_, static_cast<std::size_t>(value)); };
  return {clamp(first), clamp(last)};
}

void VirtualRows::bindSlot(Slot& slot, std::size_t index) {
  slot.index = index;
  slot.bound = true;
  ++bindings_;
  bind_(*slot.widget, index);
  if (!slot.widget->get_visible()) slot.widget->show();
}

void VirtualRows::placeRows() {
  const auto [first, last] = rangeInSight();
  std::vector<bool> covered(last - first, false);
  // Slots by position in `slots_`, which grows below.
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (slot.bound && slot.index >= first && slot.index < last && !covered[slot.index - first]) {
      covered[slot.index - first] = true;
    } else {
      free.push_back(i);
    }
  }
  std::size_t nextFree = 0;
  for (std::size_t index = first; index < last; ++index) {
    if (covered[index - first]) continue;
    if (nextFree < free.size()) {
      bindSlot(slots_[free[nextFree++]], index);
      continue;
    }
    Gtk::Widget* widget = make_();
    widget->set_parent(*this);
    slots_.push_back(Slot{widget});
    bindSlot(slots_.back(), index);
  }
  for (std::size_t i = nextFree; i < free.size(); ++i) {
    Slot& slot = slots_[free[i]];
    slot.bound = false;
    if (slot.widget->get_visible()) slot.widget->hide();
  }
}

void VirtualRows::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  std::vector<Gtk::Widget*> widgets;
  widgets.reserve(slots_.size());
  for (const Slot& slot : slots_) widgets.push_back(slot.widget);
  for (Gtk::Widget* widget : widgets) callback(widget->gobj(), data);
}

void VirtualRows::on_add(Gtk::Widget*) {
  // Rows come only from the row maker.
}

void VirtualRows::on_remove(Gtk::Widget* child) {
  const auto it = std::find_if(slots_.begin(), slots_.end(), [child](const Slot& slot) { return slot.widget == child; });
  if (it == slots_.end()) return;
  const bool visible = child->get_visible();
  slots_.erase(it);
  child->unparent();
  if (visible) queue_resize();
}

GType VirtualRows::child_type_vfunc() const { return G_TYPE_NONE; }

Gtk::SizeRequestMode VirtualRows::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void VirtualRows::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 0;
  natural = 0;
}

void VirtualRows::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = count_ == 0 ? 0 : static_cast<int>(count_) * (rowHeight_ + gap_) - gap_;
}

void VirtualRows::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void VirtualRows::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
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
