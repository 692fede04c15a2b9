/*
 * Maps a quality key to fixed numbers and builds both the capture request and the sender's limits
 * from them, so the two agree for the same key.
 */
#include "app/services/client/voice/video_presets.h"

namespace quatrima {

ScreenPreset screenPresetForQuality(std::string_view key) {
  if (key == "performance") return {1280, 720, 15, 2'500'000, 15};
  if (key == "smooth") return {1920, 1080, 60, 8'000'000, 60};
  if (key == "quality") return {2560, 1440, 30, 9'000'000, 30};
  if (key == "ultra") return {2560, 1440, 60, 12'000'000, 60};
  // The struct's defaults serve "balanced", "auto" and unknown keys: 1920 x 1080, 30 frames and
  // 6,000,000 bits per second.
  return {};
}

media::VideoCaptureRequest screenCaptureRequest(const std::string& sourceId, std::string_view quality) {
  const ScreenPreset preset = screenPresetForQuality(quality);
  return {.kind = media::VideoSourceKind::Screen,
          .deviceId = sourceId,
          .width = preset.width,
          .height = preset.height,
          .framesPerSecond = static_cast<int>(preset.frameRate)};
}

media::VideoCaptureRequest cameraCaptureRequest(const std::string& deviceId) {
  return {.kind = media::VideoSourceKind::Camera, .deviceId = deviceId, .width = 1280, .height = 720, .framesPerSecond = 30};
}

// Works on its own copy and returns it, so fields not set here keep the sender's values. With
// "ultra", each encoding is capped at 12,000,000 bits and 60 frames per second.
media::RtpSendParameters screenSenderParameters(media::RtpSendParameters current, std::string_view quality) {
  const ScreenPreset preset = screenPresetForQuality(quality);
  for (media::RtpEncodingParameters& encoding : current.encodings) {
    encoding.maxBitrate = preset.maxBitrate;
    encoding.maxFramerate = preset.maxFrameRate;
    encoding.priority = "high";
    encoding.networkPriority = "high";
  }
  current.degradationPreference = "maintain-resolution";
  return current;
}

}  // namespace quatrima
