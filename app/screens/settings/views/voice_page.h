// "Mikrofon & Tuşlar": the microphone volume slider, the speaking mode, the three voice
// shortcut fields, automatic levelling and the calibration button.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

#include "app/screens/settings/views/settings_widgets.h"
#include "app/screens/settings/views/shortcut_field.h"

namespace quatrima::settings {

// A shortcut as a field shows it.
struct ShortcutShown {
  bool listening = false;
  std::string text;
  bool operator==(const ShortcutShown&) const = default;
};

// A full snapshot of what the page shows. update() applies all of it on each call, so a field left
// at its default is shown as that default and doesn't keep the widget's earlier value.
struct VoicePageValues {
  double micVolume = 100;
  std::string voiceMode;
  ShortcutShown ptt;
  ShortcutShown mute;
  ShortcutShown deafen;
  bool autoNormalize = true;
  std::string calibrationStatus;
  bool operator==(const VoicePageValues&) const = default;
};

// The page calls these without checking them, so each has to be set; calling an empty
// std::function throws.
struct VoicePageActions {
  std::function<void(double)> setMicVolume;
  std::function<void(const std::string&)> chooseVoiceMode;
  // `field` is kPttField, kMuteField or kDeafenField, depending on which shortcut field was
  // tapped.
  std::function<void(const std::string& field)> tapShortcut;
  std::function<void(bool)> setAutoNormalize;
  std::function<void()> calibrate;
};

class VoicePage : public Gtk::Box {
 public:
  explicit VoicePage(VoicePageActions actions);
  void update(const VoicePageValues& values);

  // Moving this slider outside update() counts as a user's change and reaches setMicVolume.
  Gtk::Scale& volumeSlider() { return volume_; }
  const Gtk::Label& volumeHeading() const { return heading_; }
  ShortcutField& pttField() { return ptt_; }
  ShortcutField& muteField() { return mute_; }
  ShortcutField& deafenField() { return deafen_; }
  Gtk::Button& calibrateButton() { return calibrate_; }

 private:
  // Declared before the widgets whose handlers use it, so it is destroyed after them.
  VoicePageActions actions_;
  Gtk::Label heading_;
  Gtk::Scale volume_{Gtk::ORIENTATION_HORIZONTAL};
  ChoiceRow mode_;
  ShortcutField ptt_;
  ShortcutField mute_;
  ShortcutField deafen_;
  SwitchRow autoNormalize_;
  Gtk::Button calibrate_;
  Gtk::Label calibrationStatus_;
  // True only while update() runs; the slider's handler then still snaps the value but reports
  // nothing.
  bool setting_ = false;
};

}  // namespace quatrima::settings
