// "Ses Aygıtları": the input and output choosers with the refresh button, the noise engine, and
// the microphone test panel with its level meter.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include "app/screens/settings/logic/audio_page_rules.h"
#include "app/screens/settings/views/settings_widgets.h"

namespace quatrima::settings {

// Equality goes member by member, so two snapshots match only when both device choices and the
// noise engine are the same.
struct DevicesPageValues {
  DeviceChoices inputs;
  DeviceChoices outputs;
  std::string noiseEngine;
  bool operator==(const DevicesPageValues&) const = default;
};

// The defaults describe an idle test. Levels are compared exactly, so 0.50 and 0.51 make two
// values unequal even while active stays true.
struct MicTestValues {
  bool active = false;
  double level = 0;
  bool operator==(const MicTestValues&) const = default;
};

// Calling an empty std::function throws std::bad_function_call, so an action that is called
// without a check has to be set.
struct DevicesPageActions {
  std::function<void(const std::string&)> chooseInput;
  std::function<void(const std::string&)> chooseOutput;
  std::function<void(const std::string&)> chooseNoiseEngine;
  std::function<void()> refreshDevices;
  std::function<void(bool processed)> startMicTest;
  std::function<void()> stopMicTest;
};

// The level bar: fully rounded, 10 px high, on a dark track.
class MicMeter : public Gtk::DrawingArea {
 public:
  MicMeter();
  void setLevel(double level);
  double level() const { return level_; }

 protected:
  // GTK calls this when the area has to be painted, so a changed level shows up only once a redraw
  // is queued.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double level_ = 0;
};

class DevicesPage : public Gtk::Box {
 public:
  explicit DevicesPage(DevicesPageActions actions);
  void update(const DevicesPageValues& values);
  void showMicTest(const MicTestValues& values);

  ChoiceRow& inputChooser() { return input_; }
  ChoiceRow& outputChooser() { return output_; }
  Gtk::Button& listenRaw() { return listenRaw_; }
  Gtk::Button& listenProcessed() { return listenProcessed_; }
  Gtk::Button& stop() { return stop_; }
  const Gtk::Label& levelLabel() const { return levelText_; }
  const MicMeter& meter() const { return meter_; }

 private:
  // Declared before the widgets, so it is built before them and destroyed after them; a widget
  // callback that goes through it finds it alive.
  DevicesPageActions actions_;
  ChoiceRow input_;
  Gtk::Button refresh_;
  ChoiceRow output_;
  ChoiceRow noise_;
  Gtk::Button listenRaw_;
  Gtk::Button listenProcessed_;
  Gtk::Button stop_;
  Gtk::Label levelText_;
  MicMeter meter_;
};

}  // namespace quatrima::settings
