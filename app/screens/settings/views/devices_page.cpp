/*
 * Lays out the choice of microphone, speaker and noise engine together with a microphone test and
 * its level bar. Choices and presses leave through `actions_`. State returns on two separate
 * paths: `update` refills the selectors, while `showMicTest` handles the test buttons and the
 * level, so a changing level does not rebuild the device lists. `MicMeter` paints the bar and
 * redraws only when its level changes.
 */
#include "app/screens/settings/views/devices_page.h"

#include <cmath>

#include <cairomm/context.h>

#include "app/components/theme.h"
#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {
namespace {

// Keeps the order of the choices, so the `selected` position that goes with them still fits the
// result.
std::vector<std::pair<std::string, std::string>> entriesOf(const DeviceChoices& choices) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const DeviceChoice& choice : choices.entries) entries.emplace_back(choice.value, choice.label);
  return entries;
}

void setButton(Gtk::Button& button, const char* label, const char* icon) {
  button.set_label(label);
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  // GTK may hide a button's image when it also has a label, depending on the desktop's settings;
  // this keeps the icon visible.
  button.set_always_show_image(true);
}

}  // namespace

MicMeter::MicMeter() { set_size_request(-1, 10); }

void MicMeter::setLevel(double level) {
  if (level == level_) return;
  level_ = level;
  queue_draw();
}

bool MicMeter::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  // Traces a bar with round ends: a half circle on the left, one on the right, and straight edges
  // between them. With a height of 10 and a width of 50 the centres lie at 5 and 45. The `max`
  // keeps the right centre from moving left of the left one.
  const auto pill = [&](double w) {
    const double r = height / 2;
    cr->begin_new_path();
    cr->arc(r, r, r, M_PI / 2, 3 * M_PI / 2);
    cr->arc(std::max(r, w - r), r, r, -M_PI / 2, M_PI / 2);
    cr->close_path();
  };
  ui::setSourceArgb(cr, 0xFF102C49);
  // The full-width track goes first, since the level is painted over it.
  pill(width);
  cr->fill();
  const double fill = micMeterFill(level_);
  if (fill > 0) {
    ui::setSourceArgb(cr, micMeterColor(level_));
    // A low level is widened to the bar's height, because anything narrower cannot hold both round
    // ends. At width 200 and height 10, a fill of 0.02 would be 4 wide and is drawn as a circle of
    // 10.
    pill(std::max(height, width * fill));
    cr->fill();
  }
  return true;
}

DevicesPage::DevicesPage(DevicesPageActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), actions_(std::move(actions)),
      input_(text::kInputDevice, [this](const std::string& id) { actions_.chooseInput(id); }),
      output_(text::kOutputDevice, [this](const std::string& id) { actions_.chooseOutput(id); }),
      noise_(text::kNoiseEngine, [this](const std::string& engine) { actions_.chooseNoiseEngine(engine); }) {
  auto* inputRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  inputRow->pack_start(input_, true, true);
  refresh_.set_image_from_icon_name("view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
  refresh_.set_tooltip_text(text::kRefreshDevices);
  // Sits at the bottom of the row instead of stretching to the selector's full height.
  refresh_.set_valign(Gtk::ALIGN_END);
  refresh_.signal_clicked().connect([this] { actions_.refreshDevices(); });
  inputRow->pack_start(refresh_, false, false);
  pack_start(*inputRow, false, false);
  pack_start(output_, false, false);
  noise_.setEntries({{"off", text::kNoiseOff}, {"webrtc", text::kNoiseStandard}}, 1);
  pack_start(noise_, false, false);
  pack_start(*makeLabel(text::kNoiseHelp, {"q-settings-grey"}, true), false, false);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  setButton(listenRaw_, text::kListenRaw, "audio-input-microphone-symbolic");
  setButton(listenProcessed_, text::kListenProcessed, "audio-headphones-symbolic");
  setButton(stop_, text::kStopTest, "media-playback-stop-symbolic");
  stop_.get_style_context()->add_class("q-settings-stop");
  listenRaw_.get_style_context()->add_class("q-settings-test");
  // The flag chooses what is heard: false for the raw microphone, true for the processed sound.
  listenRaw_.signal_clicked().connect([this] { actions_.startMicTest(false); });
  listenProcessed_.signal_clicked().connect([this] { actions_.startMicTest(true); });
  stop_.signal_clicked().connect([this] { actions_.stopMicTest(); });
  buttons->pack_start(listenRaw_, true, true);
  buttons->pack_start(listenProcessed_, true, true);
  buttons->pack_start(stop_, true, true);
  pack_start(*buttons, false, false);

  auto* levelRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  levelRow->pack_start(*makeLabel(text::kMicLevel, {"q-settings-heading"}), false, false);
  levelText_.get_style_context()->add_class("q-settings-cyan");
  levelRow->pack_end(levelText_, false, false);
  pack_start(*levelRow, false, false);
  pack_start(meter_, false, false);
  pack_start(*makeLabel(text::kTestNote, {"q-settings-amber"}, true), false, false);
  show_all();
  // Must follow `show_all`, which would otherwise leave the processed and stop buttons visible
  // together.
  showMicTest({});
}

void DevicesPage::update(const DevicesPageValues& values) {
  input_.setEntries(entriesOf(values.inputs), values.inputs.selected);
  output_.setEntries(entriesOf(values.outputs), values.outputs.selected);
  // The positions follow the order of the list: 0 is "off" and 1 is "webrtc". Any engine name
  // other than "off" is shown as the standard one.
  noise_.setEntries({{"off", text::kNoiseOff}, {"webrtc", text::kNoiseStandard}}, values.noiseEngine == "off" ? 0 : 1);
}

// During a test the stop button takes the place of the processed one, while the raw button stays
// but cannot be pressed. Two equally wide buttons are therefore visible in either state.
void DevicesPage::showMicTest(const MicTestValues& values) {
  listenRaw_.set_sensitive(!values.active);
  listenProcessed_.set_visible(!values.active);
  stop_.set_visible(values.active);
  const std::string level = micLevelText(values.level);
  if (levelText_.get_text() != level) levelText_.set_text(level);
  meter_.setLevel(values.level);
}

}  // namespace quatrima::settings
