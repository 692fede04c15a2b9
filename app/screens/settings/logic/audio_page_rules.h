// The rules of the devices page and the microphone and keys page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/models/media_device_info.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::settings {

struct DeviceChoice {
  std::string value;  // empty: the system default
  std::string label;
  bool operator==(const DeviceChoice&) const = default;
};

struct DeviceChoices {
  std::vector<DeviceChoice> entries;  // "Varsayılan" first
  std::size_t selected = 0;
  bool operator==(const DeviceChoices&) const = default;
};

// "Varsayılan", then every device in list order under its label (its id when the label is
// empty). The selected entry is the device whose id is exactly `selectedId`; a missing device
// selects "Varsayılan" while the field itself keeps the id (the caller never writes it back
// unless the user chooses).
DeviceChoices deviceChoices(const std::vector<MediaDeviceInfo>& devices, const std::string& selectedId);

// "%" and the rounded percentage: a level of 0.37 reads "%37".
std::string micLevelText(double level);
// The meter's fill: the level clamped to 0..1.
double micMeterFill(double level);
// Green above 0.55, cyan up to it.
ui::Argb micMeterColor(double level);

// "%" and the rounded value, for the volume slider's heading and label.
std::string percentText(double value);
// The volume slider's value: 0..200 in steps of 5.
double micVolumeStep(double reported);

// The noise engine and voice mode choosers: an empty choice means the default.
std::string chosenNoiseEngine(const std::string& choice);
std::string chosenVoiceMode(const std::string& choice);

}  // namespace quatrima::settings
