// A box that takes its place among its parent's children (its stacking order in an overlay) at
// once, and builds the widget it holds only when that is first asked for. Layers that nothing
// shows at start (a ringing call's panel, a profile link's card) then cost the first frame
// nothing: no widgets to make, style and measure, and no style sheet of theirs installed yet.
// The box shows exactly while the widget in it does, so the widget keeps deciding that itself.
#pragma once

#include <functional>

#include <gtkmm/box.h>

namespace quatrima::ui {

template <class Child>
class DeferredChild : public Gtk::Box {
 public:
  // `build` makes the widget (a managed one: the box owns it from then on).
  explicit DeferredChild(std::function<Child*()> build) : build_(std::move(build)) {
    // A show_all() of the window must not show the empty box; its child decides.
    set_no_show_all(true);
    hide();
  }

  // The widget, built on the first call.
  Child& get() {
    if (child_ == nullptr) {
      child_ = build_();
      build_ = nullptr;
      pack_start(*child_, true, true);
      child_->property_visible().signal_changed().connect([this] { set_visible(child_->get_visible()); });
      set_visible(child_->get_visible());
    }
    return *child_;
  }

  // The widget once built, else null.
  Child* built() const { return child_; }

 private:
  std::function<Child*()> build_;
  Child* child_ = nullptr;
};

}  // namespace quatrima::ui
