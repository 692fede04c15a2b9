/*
 * Shows a modal volume slider for the peer and finishes when the dialog closes. Each change goes
 * to onChange at once, so there is nothing to apply or cancel at the end. The slider is the one
 * source of the value: its handler rounds to a step, updates both readings and reports, and the
 * reset button works by moving the slider.
 */
#include "app/screens/call/views/call_volume_dialog.h"

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

#include "app/components/glass_card.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/theme.h"
#include "app/screens/call/logic/friend_call_texts.h"

namespace quatrima {
namespace {

constexpr const char* kVolumeDialogCss = R"(
.q-call-volume-title { font-size: @fs(15); font-weight: 800; color: #FFFFFF; }
.q-call-volume-small { font-size: @fs(11); color: #9FB0C7; }
.q-call-volume-big { font-size: @fs(26); font-weight: 800; color: #55E7FF; }
)";

}  // namespace

qtk::Future<void> showCallVolumeDialog(Gtk::Overlay& host, const std::string& peerName, double volume,
                                       std::function<void(double)> onChange) {
  ui::installStylesheetOnce(kVolumeDialogCss);
  // Shared because both the slider's and the reset button's handlers need the same callback, which
  // may be empty.
  auto changed = std::make_shared<std::function<void(double)>>(std::move(onChange));
  auto closed = ui::showQuatrimaDialog<bool>(host, [peerName, volume, changed](std::shared_ptr<ui::DialogRoute<bool>> route) {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    content->set_size_request(360, -1);
    content->set_name("quatrima-call-volume");
    auto* title = Gtk::make_managed<Gtk::Label>(peerName + " ses düzeyi");
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    title->get_style_context()->add_class("q-call-volume-title");
    content->pack_start(*title, false, false);

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* lower = Gtk::make_managed<Gtk::Image>();
    lower->set_from_icon_name("audio-volume-low-symbolic", Gtk::ICON_SIZE_BUTTON);
    auto* higher = Gtk::make_managed<Gtk::Image>();
    higher->set_from_icon_name("audio-volume-high-symbolic", Gtk::ICON_SIZE_BUTTON);
    // The opening value is rounded before any handler is connected, so 152 opens at 150 without a
    // report to onChange. The page size of 0 matters too: GTK limits the value to the upper bound
    // less the page size, so a larger one would put 200 out of reach.
    auto* slider = Gtk::make_managed<Gtk::Scale>(Gtk::Adjustment::create(callVolumeStep(volume), 0, 200, 5, 5, 0));
    slider->set_name("quatrima-call-volume-slider");
    slider->set_draw_value(false);
    slider->set_hexpand(true);
    auto* reading = Gtk::make_managed<Gtk::Label>(callVolumeText(callVolumeStep(volume)));
    reading->get_style_context()->add_class("q-call-volume-small");
    row->pack_start(*lower, false, false);
    row->pack_start(*slider, true, true);
    row->pack_start(*higher, false, false);
    row->pack_start(*reading, false, false);
    content->pack_start(*row, false, false);
    auto* big = Gtk::make_managed<Gtk::Label>(callVolumeText(callVolumeStep(volume)));
    big->get_style_context()->add_class("q-call-volume-big");
    content->pack_start(*big, false, false);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    buttons->set_halign(Gtk::ALIGN_END);
    auto* reset = Gtk::make_managed<Gtk::Button>("Sıfırla");
    auto* done = Gtk::make_managed<Gtk::Button>("Tamam");
    buttons->pack_start(*reset, false, false);
    buttons->pack_start(*done, false, false);
    content->pack_start(*buttons, false, false);

    // The slider keeps to its 5 % steps; each value is shown and stored at once.
    slider->signal_value_changed().connect([slider, reading, big, changed] {
      const double stepped = callVolumeStep(slider->get_value());
      if (stepped != slider->get_value()) {
        // Setting the rounded value runs this handler again, and that inner run updates the
        // readings and reports. Returning here keeps the outer run from reporting a second time:
        // 47 becomes 45, and onChange gets 45 once. The inner run finds a value already on a step,
        // so the recursion ends there.
        slider->set_value(stepped);
        return;
      }
      reading->set_text(callVolumeText(stepped));
      big->set_text(callVolumeText(stepped));
      if (*changed) (*changed)(stepped);
    });
    reset->signal_clicked().connect([slider, reading, big, changed] {
      // set_value emits nothing when the value stays the same, so at 100 the callback is called
      // directly. From any other value, the set_value below reports 100 through the slider's
      // handler.
      if (slider->get_value() == 100) {
        if (*changed) (*changed)(100);
        return;
      }
      slider->set_value(100);
      reading->set_text(callVolumeText(100));
      big->set_text(callVolumeText(100));
    });
    done->signal_clicked().connect([route] { route->pop(true); });
    auto* card = Gtk::make_managed<ui::GlassCard>(*content, ui::EdgeInsets{22, 20, 22, 20}, 24);
    card->set_halign(Gtk::ALIGN_CENTER);
    card->set_valign(Gtk::ALIGN_CENTER);
    // Shows the whole tree built above, since GTK 3 widgets start hidden.
    card->show_all();
    return static_cast<Gtk::Widget*>(card);
  });
  const qtk::Future<std::optional<bool>> closing = closed;
  // The result is dropped because the changes have already been reported, however the dialog was
  // closed.
  co_await closing;
}

}  // namespace quatrima
