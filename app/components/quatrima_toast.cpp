/*
 * Keeps at most one current toast per host and swaps it for the next. A slot holds the current
 * toast, the one fading out and the display timer. A new message goes through leave(), which runs
 * the building of the next toast as a continuation, at once or when the fade-out ends. The timer
 * later calls leave() with no continuation.
 */
#include "app/components/quatrima_toast.h"

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/host_slot.h"
#include "app/components/kit_animation.h"
#include "app/ui_logic/kit_geometry.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/timer.h"

namespace quatrima::ui {
namespace {

// Used for both fades, and added to the display time so that the fade-in does not shorten it.
constexpr std::chrono::milliseconds kToastFade{180};

class Toast : public Gtk::Box {
 public:
  Toast(const std::string& message, const std::string& iconName, double width) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    get_style_context()->add_class("q-toast");
    icon_.set_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
    icon_.set_pixel_size(18);
    icon_.set_valign(Gtk::ALIGN_CENTER);
    label_.set_text(message);
    label_.set_line_wrap(true);
    label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // The two-line limit works only together with wrapping and an ellipsize mode, both set here.
    label_.set_lines(2);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_xalign(0);
    label_.set_max_width_chars(1);  // let the box's width decide, not the text's length
    label_.set_hexpand(true);
    pack_start(icon_, false, false);
    pack_start(label_, true, true);
    set_size_request(static_cast<int>(width), -1);
  }
  KitAnimation fade;

 private:
  Gtk::Image icon_;
  Gtk::Label label_;
};

// What one host shows: the current toast and its display timer.
struct ToastSlot {
  std::unique_ptr<Toast> current;
  std::unique_ptr<Toast> leaving;
  qtk::Timer shown;
};

// The timer and fade callbacks hold on to this reference, so the slot must stay in place while
// either is pending.
ToastSlot& slotOf(Gtk::Overlay& host) { return hostSlot<ToastSlot>(host, "quatrima-toast-slot"); }

void leave(Gtk::Overlay& host, ToastSlot& slot, std::function<void()> then) {
  slot.shown.cancel();
  // Only one toast may be fading out: an earlier one still on its way is dropped without
  // finishing.
  if (slot.leaving) {
    static_cast<Gtk::Container&>(host).remove(*slot.leaving);
    slot.leaving.reset();
  }
  // From here `current` is null, so a toast that is fading out no longer counts as visible.
  slot.leaving = std::move(slot.current);
  // Nothing was on show, so there is no fade to wait for and the continuation runs immediately.
  if (!slot.leaving) {
    if (then) then();
    return;
  }
  Toast& leaving = *slot.leaving;
  leaving.fade.start(kToastFade, [&leaving](double t) { leaving.set_opacity(1 - easeInCubic(t)); },
                     [&host, &slot, then = std::move(then)] {
                       static_cast<Gtk::Container&>(host).remove(*slot.leaving);
                       // The toast (and this callback's animation) is destroyed after the callback.
                       qtk::Scheduler::current().post([leaving = slot.leaving.release()] { delete leaving; });
                       if (then) then();
                     });
}

}  // namespace

void showQuatrimaToast(Gtk::Overlay& host, const std::string& message, const std::string& iconName) {
  ToastSlot& slot = slotOf(host);
  // The strings are captured by value because this may run after a fade, when the caller's are
  // gone. The host's width is read at that moment too.
  leave(host, slot, [&host, &slot, message, iconName] {
    const ToastPlacement placement = toastPlacement(host.get_allocated_width());
    slot.current = std::make_unique<Toast>(message, iconName, placement.width);
    Toast& toast = *slot.current;
    toast.set_halign(Gtk::ALIGN_END);
    toast.set_valign(Gtk::ALIGN_END);
    toast.set_margin_end(static_cast<int>(placement.right));
    toast.set_margin_bottom(static_cast<int>(placement.bottom));
    host.add_overlay(toast);
    host.set_overlay_pass_through(toast, false);
    // Transparent before it is shown, so it does not flash at full opacity ahead of the fade.
    toast.set_opacity(0);
    toast.show_all();
    toast.fade.start(kToastFade, [&toast](double t) { toast.set_opacity(easeOutCubic(t)); });
    // Counted from the start of the fade-in: 2000 + 180 = 2180 ms, which leaves about two seconds
    // at full opacity.
    slot.shown = qtk::Timer::oneShot(kToastDisplayTime + kToastFade, [&host, &slot] { leave(host, slot, {}); });
  });
}

Gtk::Widget* visibleQuatrimaToast(Gtk::Overlay& host) { return slotOf(host).current.get(); }

}  // namespace quatrima::ui
