/*
 * Builds one button for each control kind up front and afterwards only shows, hides and restyles
 * them, so click handlers are connected once. setControls applies a list such as the one
 * callControls returns, and a click goes out through onAction_ with the button's kind. The slots_
 * map holds the widgets themselves, and shown_ remembers the last list to skip needless updates.
 */
#include "app/screens/call/views/call_controls_bar.h"

#include "app/components/theme.h"
#include "app/screens/call/views/call_drawing.h"

namespace quatrima {
namespace {

constexpr const char* kCss = R"(
.q-call-controls { background-color: rgba(8, 14, 28, 0.88); border-radius: 22px; padding: 10px 16px; }
.q-call-controls.q-call-compact { padding: 8px 10px; border-radius: 18px; }
)";

// This order fixes the row from left to right, whatever the order of the list given to
// setControls. A kind left out here gets no slot, and slots_.at would throw for it.
constexpr CallControlKind kOrder[] = {CallControlKind::Microphone,  CallControlKind::Deafen,
                                      CallControlKind::PeerVolume,  CallControlKind::Camera,
                                      CallControlKind::ScreenShare, CallControlKind::PeerScreenAudio,
                                      CallControlKind::EndCall};

}  // namespace

CallControlsBar::CallControlsBar(std::function<void(CallControlKind)> onAction)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10), onAction_(std::move(onAction)) {
  ui::installStylesheetOnce(kCss);
  set_name("quatrima-call-controls");
  get_style_context()->add_class("q-call-controls");
  for (const CallControlKind kind : kOrder) {
    Slot& slot = slots_[kind];
    slot.icon.set_pixel_size(20);
    slot.button.add(slot.icon);
    auto style = slot.button.get_style_context();
    style->add_class("q-call-control");
    useCallButtonStyle(slot.button);
    useCallButtonStyle(slot.icon);
    slot.button.set_valign(Gtk::ALIGN_CENTER);
    slot.button.signal_clicked().connect([this, kind] {
      if (onAction_) onAction_(kind);
    });
    pack_start(slot.button, false, false);
  }
  show_all_children();
  // Set only after the buttons and icons have been shown once; from here a show_all on a parent
  // cannot bring back buttons that setControls hid.
  for (auto& [kind, slot] : slots_) slot.button.set_no_show_all(true);
}

void CallControlsBar::setControls(const std::vector<CallControl>& controls, bool compact) {
  if (compact) {
    get_style_context()->add_class("q-call-compact");
  } else {
    get_style_context()->remove_class("q-call-compact");
  }
  // The compact class is updated before this return, so it follows its argument even when the list
  // is unchanged.
  if (controls == shown_) return;
  shown_ = controls;
  for (auto& [kind, slot] : slots_) slot.button.hide();
  for (const CallControl& control : controls) {
    Slot& slot = slots_.at(control.kind);
    slot.icon.set_from_icon_name(control.icon, Gtk::ICON_SIZE_BUTTON);
    slot.button.set_tooltip_text(control.tooltip);
    auto style = slot.button.get_style_context();
    // All three state classes go first, because q-call-off stands after q-call-on in the
    // stylesheet and would win if both stayed.
    style->remove_class("q-call-on");
    style->remove_class("q-call-off");
    style->remove_class("q-call-end");
    style->add_class(control.kind == CallControlKind::EndCall ? "q-call-end" : control.active ? "q-call-on" : "q-call-off");
    slot.button.show();
  }
}

std::vector<Gtk::Button*> CallControlsBar::buttons() {
  std::vector<Gtk::Button*> result;
  for (const CallControlKind kind : kOrder) {
    Slot& slot = slots_.at(kind);
    if (slot.button.get_visible()) result.push_back(&slot.button);
  }
  return result;
}

}  // namespace quatrima
