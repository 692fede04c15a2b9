#include "app/screens/shell/views/snack_bar.h"

#include <memory>

#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include "app/components/host_slot.h"
#include "app/components/kit_animation.h"
#include "app/components/theme.h"
#include "app/ui_logic/kit_geometry.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

// The dark theme's inverse surface: a light bar with dark text stands out from every screen.
constexpr const char* kSnackBarCss = R"(
.q-snack-bar { background-color: #DCE4E8; }
.q-snack-bar label { color: #2A3134; font-size: @fs(14); }
)";

class SnackBar : public Gtk::EventBox {
 public:
  explicit SnackBar(const std::string& text) {
    get_style_context()->add_class("q-snack-bar");
    label_.set_text(text);
    label_.set_xalign(0);
    label_.set_line_wrap(true);
    label_.set_margin_start(16);
    label_.set_margin_end(16);
    label_.set_margin_top(14);
    label_.set_margin_bottom(14);
    add(label_);
  }
  ui::KitAnimation fade;
  qtk::Timer shown;

 private:
  Gtk::Label label_;
};

struct SnackSlot {
  std::unique_ptr<SnackBar> current;
};

SnackSlot& slotOf(Gtk::Overlay& host) { return ui::hostSlot<SnackSlot>(host, "quatrima-snack-slot"); }

void removeCurrent(Gtk::Overlay& host, SnackSlot& slot) {
  if (!slot.current) return;
  static_cast<Gtk::Container&>(host).remove(*slot.current);
  // Its own animation or timer may be what called here: delete it after that returns.
  qtk::Scheduler::current().post([bar = slot.current.release()] { delete bar; });
}

}  // namespace

void showSnackBar(Gtk::Overlay& host, const std::string& text, std::chrono::milliseconds shownFor) {
  ui::installStylesheetOnce(kSnackBarCss);
  SnackSlot& slot = slotOf(host);
  if (slot.current) {
    // The one on show leaves at once; its own timers must not reach the new one.
    slot.current->shown.cancel();
    slot.current->fade.stop();
    removeCurrent(host, slot);
  }
  slot.current = std::make_unique<SnackBar>(text);
  SnackBar& bar = *slot.current;
  bar.set_halign(Gtk::ALIGN_FILL);
  bar.set_valign(Gtk::ALIGN_END);
  host.add_overlay(bar);
  host.set_overlay_pass_through(bar, false);
  bar.set_opacity(0);
  bar.show_all();
  bar.fade.start(kSnackBarFade, [&bar](double t) { bar.set_opacity(ui::easeOutCubic(t)); });
  bar.shown = qtk::Timer::oneShot(kSnackBarFade + shownFor, [&host, &slot, &bar] {
    bar.fade.start(kSnackBarFade, [&bar](double t) { bar.set_opacity(1 - ui::easeInCubic(t)); },
                   [&host, &slot] { removeCurrent(host, slot); });
  });
}

Gtk::Widget* visibleSnackBar(Gtk::Overlay& host) { return slotOf(host).current.get(); }

}  // namespace quatrima
