#include "app/components/quatrima_dialog.h"

#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>

#include "app/components/kit_animation.h"
#include "app/components/theme.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {
namespace {

// Paints the dimming colour and swallows every click under the dialog.
class Barrier : public Gtk::EventBox {
 public:
  explicit Barrier(Argb color) : color_(color) {
    set_visible_window(false);
    set_app_paintable(true);
    add_events(Gdk::BUTTON_PRESS_MASK);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    setSourceArgb(cr, color_);
    cr->paint();
    return Gtk::EventBox::on_draw(cr);
  }

 private:
  Argb color_;
};

}  // namespace

struct DialogLayer::Parts {
  Barrier barrier;
  Gtk::Box center{Gtk::ORIENTATION_VERTICAL};
  KitAnimation motion;
  explicit Parts(Argb color) : barrier(color) {}
};

DialogLayer& DialogLayer::open(Gtk::Overlay& host, const std::function<Gtk::Widget*(DialogLayer&)>& builder,
                               DialogOptions options, std::function<void()> onPopped) {
  auto* layer = new DialogLayer(options, std::move(onPopped));
  Gtk::Widget* content = builder(*layer);
  Parts& parts = *layer->parts_;
  parts.center.set_halign(Gtk::ALIGN_CENTER);
  parts.center.set_valign(Gtk::ALIGN_CENTER);
  if (content != nullptr) {
    parts.center.pack_start(*content, false, false);
    content->show();
  }
  parts.barrier.add(parts.center);
  parts.barrier.signal_button_press_event().connect([layer](GdkEventButton* event) {
    // Only a press on the barrier itself, not one inside the dialog that reached it.
    // Event coordinates are the barrier's own; the content's allocation is its parent's.
    const Gtk::Allocation barrier = layer->parts_->barrier.get_allocation();
    const Gtk::Allocation box = layer->parts_->center.get_allocation();
    const double x = event->x + barrier.get_x();
    const double y = event->y + barrier.get_y();
    const bool inside = x >= box.get_x() && x < box.get_x() + box.get_width() && y >= box.get_y() &&
                        y < box.get_y() + box.get_height();
    if (!inside && layer->options_.barrierDismissible) layer->pop();
    return true;
  });
  parts.barrier.signal_key_press_event().connect([layer](GdkEventKey* event) {
    if (event->keyval != GDK_KEY_Escape) return false;
    if (layer->options_.barrierDismissible) layer->pop();
    return true;
  });
  parts.barrier.set_can_focus(true);
  host.add_overlay(parts.barrier);
  parts.barrier.set_opacity(0);
  parts.barrier.show_all();
  parts.barrier.grab_focus();
  parts.motion.start(kForwardMotion, [layer](double t) { layer->parts_->barrier.set_opacity(easeOutCubic(t)); });
  return *layer;
}

DialogLayer::DialogLayer(DialogOptions options, std::function<void()> onPopped)
    : options_(options), onPopped_(std::move(onPopped)),
      parts_(std::make_unique<Parts>(options.barrierColor.value_or(kStandardBarrierColor))) {}

DialogLayer::~DialogLayer() {
  // The host may have gone first (its window closed); then the barrier has no parent left.
  if (Gtk::Container* parent = parts_->barrier.get_parent()) parent->remove(parts_->barrier);
}

void DialogLayer::pop() {
  if (popped_) return;
  popped_ = true;
  // The caller learns the result at once; the exit motion runs on behind it.
  if (auto popped = std::move(onPopped_)) popped();
  const double from = parts_->barrier.get_opacity();
  parts_->motion.start(
      kReverseMotion, [this, from](double t) { parts_->barrier.set_opacity(from * (1 - easeInCubic(t))); },
      [this] { delete this; });
}

}  // namespace quatrima::ui
