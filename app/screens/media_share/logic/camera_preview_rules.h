// The camera preview dialog's rules without GTK: the name a camera is listed under, the text a
// failure shows, and which camera counts as chosen once a preview runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/services/media/media_types.h"

namespace quatrima {

// What the dialog closes with: the camera to open, none for the default one.
struct CameraPreviewSelection {
  std::optional<std::string> deviceId;

  bool operator==(const CameraPreviewSelection&) const = default;
};

// The device's label, or "Kamera " and its 1-based position when the label is blank.
std::string cameraLabel(const media::VideoInputDevice& device, std::size_t index);
// The failure's message without its first "Bad state: " and then its first "Exception: ".
std::string friendlyCameraError(std::string message);
// After a preview of the default camera opened: the listed device whose id is exactly what the
// preview's track reports, else none.
std::optional<std::string> listedDevice(const std::vector<media::VideoInputDevice>& devices, const std::string& trackDeviceId);

}  // namespace quatrima
