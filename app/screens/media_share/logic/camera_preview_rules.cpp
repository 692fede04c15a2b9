/*
 * Small pure functions that turn camera data and failure text into what the dialog shows or picks.
 */
#include "app/screens/media_share/logic/camera_preview_rules.h"

#include <algorithm>

namespace quatrima {

std::string cameraLabel(const media::VideoInputDevice& device, std::size_t index) {
  // An empty label counts as blank too, since all_of is true for no characters; index 0 then gives
  // "Kamera 1". Codes 9 to 13 run from tab to carriage return.
  const bool blank = std::all_of(device.label.begin(), device.label.end(), [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); });
  return blank ? "Kamera " + std::to_string(index + 1) : device.label;
}

std::string friendlyCameraError(std::string message) {
  for (const std::string prefix : {"Bad state: ", "Exception: "}) {
    if (const std::size_t at = message.find(prefix); at != std::string::npos) message.erase(at, prefix.size());
  }
  return message;
}

std::optional<std::string> listedDevice(const std::vector<media::VideoInputDevice>& devices, const std::string& trackDeviceId) {
  for (const auto& device : devices) {
    if (device.deviceId == trackDeviceId) return device.deviceId;
  }
  return std::nullopt;
}

}  // namespace quatrima
