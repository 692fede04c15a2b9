/*
 * Builds the microphone and shortcut settings page and keeps its widgets in step with a snapshot
 * of values. The constructor lays out the controls and ties each to a callback in the actions,
 * while update() carries values the other way, into the widgets. A flag raised during update()
 * keeps a slider moved by code from being reported as the user's choice.
 */
#include "app/screens/settings/views/voice_page.h"

#include "app/screens/settings/logic/audio_page_rules.h"
#include "app/screens/settings/logic/settings_texts.h"
#include "app/screens/settings/logic/shortcut_capture.h"

namespace quatrima::settings {

VoicePage::VoicePage(VoicePageActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), actions_(std::move(actions)),
      mode_(text::kVoiceMode, [this](const std::string& mode) { actions_.chooseVoiceMode(mode); }),
      ptt_("input-keyboard-symbolic", text::kPttKey, [this] { actions_.tapShortcut(std::string(kPttField)); }),
      mute_("microphone-sensitivity-muted-symbolic", text::kMuteKey,
            [this] { actions_.tapShortcut(std::string(kMuteField)); }),
      deafen_("audio-volume-muted-symbolic", text::kDeafenKey,
              [this] { actions_.tapShortcut(std::string(kDeafenField)); }),
      autoNormalize_(text::kAutoNormalize, text::kAutoNormalizeSubtitle,
                     [this](bool on) { actions_.setAutoNormalize(on); }) {
  heading_.set_xalign(0);
  heading_.get_style_context()->add_class("q-settings-heading");
  pack_start(heading_, false, false);
  volume_.set_range(0, 200);
  volume_.set_increments(5, 5);
  volume_.set_digits(0);
  volume_.set_draw_value(true);
  volume_.signal_format_value().connect([](double value) { return Glib::ustring(percentText(micVolumeStep(value))); });
  // set_value() emits this signal again from inside the handler, so after snapping the outer call
  // returns and the nested one reports. If micVolumeStep() gave 45 for 43, the callback would run
  // once, with 45. That function must return its own results unchanged, or the handler would keep
  // calling itself.
  volume_.signal_value_changed().connect([this] {
    const double stepped = micVolumeStep(volume_.get_value());
    if (stepped != volume_.get_value()) {
      volume_.set_value(stepped);
      return;
    }
    if (!setting_) actions_.setMicVolume(stepped);
  });
  pack_start(volume_, false, false);
  mode_.setEntries({{"continuous", text::kVoiceContinuous}, {"ptt", text::kVoicePtt}}, 0);
  pack_start(mode_, false, false);
  pack_start(ptt_, false, false);
  pack_start(mute_, false, false);
  pack_start(deafen_, false, false);
  pack_start(autoNormalize_, false, false);
  calibrate_.set_label(text::kCalibrate);
  calibrate_.set_halign(Gtk::ALIGN_START);
  calibrate_.signal_clicked().connect([this] { actions_.calibrate(); });
  pack_start(calibrate_, false, false);
  calibrationStatus_.set_xalign(0);
  calibrationStatus_.set_line_wrap(true);
  calibrationStatus_.get_style_context()->add_class("q-settings-grey");
  pack_start(calibrationStatus_, false, false);
  pack_start(*makeLabel(text::kKeysNote, {"q-settings-grey"}, true), false, false);
  show_all();
}

void VoicePage::update(const VoicePageValues& values) {
  // The slider's signal runs inside set_value(), so the flag has to stay up until that call has
  // returned.
  setting_ = true;
  const std::string heading = text::kMicVolumeHeading + percentText(values.micVolume);
  if (heading_.get_text() != heading) heading_.set_text(heading);
  if (volume_.get_value() != values.micVolume) volume_.set_value(values.micVolume);
  // Index 1 is picked only by the exact string "ptt"; any other mode, the empty default included,
  // shows as continuous.
  mode_.setEntries({{"continuous", text::kVoiceContinuous}, {"ptt", text::kVoicePtt}}, values.voiceMode == "ptt" ? 1 : 0);
  ptt_.display(values.ptt.listening, values.ptt.text);
  mute_.display(values.mute.listening, values.mute.text);
  deafen_.display(values.deafen.listening, values.deafen.text);
  autoNormalize_.setActive(values.autoNormalize);
  if (calibrationStatus_.get_text() != values.calibrationStatus) calibrationStatus_.set_text(values.calibrationStatus);
  setting_ = false;
}

}  // namespace quatrima::settings
