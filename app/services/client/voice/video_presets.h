// The numbers behind the screen-share quality keys and the camera's capture: a key becomes a
// capture size, rate and the sender's caps only here.
#pragma once

#include <string>
#include <string_view>

#include "app/services/media/media_types.h"

namespace quatrima {

struct ScreenPreset {
  int width = 1920;
  int height = 1080;
  double frameRate = 30;
  int maxBitrate = 6'000'000;  // bits per second
  int maxFrameRate = 30;
};

// "performance", "balanced", "smooth", "quality", "ultra", "auto"; any other text is "balanced".
ScreenPreset screenPresetForQuality(std::string_view key);

// The capture of one screen or window (a source id of the source lists) at the key's preset.
media::VideoCaptureRequest screenCaptureRequest(const std::string& sourceId, std::string_view quality);
// The camera at 1280 x 720 and 30 frames a second, the default camera for an empty id.
media::VideoCaptureRequest cameraCaptureRequest(const std::string& deviceId);

// The one encoding of a screen sender at the key's preset, at high priority, keeping the
// resolution when the connection is short of bandwidth.
media::RtpSendParameters screenSenderParameters(media::RtpSendParameters current, std::string_view quality);

}  // namespace quatrima
