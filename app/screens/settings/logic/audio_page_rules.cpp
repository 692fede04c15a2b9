/*
 * Pure rules that turn audio devices, levels and stored choices into what the settings pages
 * display or keep.
 */
#include "app/screens/settings/logic/audio_page_rules.h"

#include <algorithm>
#include <cmath>

#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {

DeviceChoices deviceChoices(const std::vector<MediaDeviceInfo>& devices, const std::string& selectedId) {
  DeviceChoices choices;
  choices.entries.push_back({"", text::kDefaultDevice});
  for (const MediaDeviceInfo& device : devices) {
    // The size before the push is the index this device will get. Zero is the default entry and
    // also means "no match yet", so the first of duplicate ids wins.
    if (!selectedId.empty() && device.deviceId == selectedId && choices.selected == 0) {
      choices.selected = choices.entries.size();
    }
    choices.entries.push_back({device.deviceId, device.label.empty() ? device.deviceId : device.label});
  }
  return choices;
}

std::string percentText(double value) { return "%" + std::to_string(static_cast<long long>(std::lround(value))); }

std::string micLevelText(double level) { return percentText(100 * level); }

double micMeterFill(double level) { return std::clamp(level, 0.0, 1.0); }

ui::Argb micMeterColor(double level) { return level > 0.55 ? 0xFF38F6A1 : 0xFF55E7FF; }

// 93 / 5 is 18.6, rounds to 19 and gives 95; 203 gives 205, clamped to 200.
double micVolumeStep(double reported) { return std::clamp(std::round(reported / 5) * 5, 0.0, 200.0); }

std::string chosenNoiseEngine(const std::string& choice) { return choice == "off" ? "off" : "webrtc"; }

std::string chosenVoiceMode(const std::string& choice) { return choice.empty() ? "continuous" : choice; }

}  // namespace quatrima::settings
