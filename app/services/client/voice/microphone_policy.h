// How the microphone is asked for: the processing switches of the noise setting, the chosen
// input device, and the capture gain of the volume setting. Pure rules, no engine.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

class QuatrimaState;

struct CaptureConstraints {
  bool echoCancellation = true;
  bool noiseSuppression = true;
  bool autoGainControl = true;
  bool highpassFilter = true;
  // The chosen input device; none: the system default.
  std::optional<std::string> sourceId;

  // The constraint map: the four switches, and "optional" [{"sourceId": ...}] only with a device.
  nlohmann::json toJson() const;
  bool operator==(const CaptureConstraints&) const = default;
};

// The switches for the stored noise engine ("off", anything else counts as "webrtc") and the
// auto-normalize setting. A raw capture (the microphone test's) switches all four off.
CaptureConstraints noiseCaptureConstraints(bool autoNormalize, const std::string& noiseEngine, bool raw);

// The same for the state's audio settings, with its chosen input device.
CaptureConstraints captureConstraintsFor(const QuatrimaState& state, bool raw);

// The capture gain of a microphone volume in percent: 100 leaves it unchanged, 0 silences it,
// and it never goes past twice the level.
double captureGain(double micVolumePercent);

// What the diagnostics log records when the chosen microphone failed and the default is tried.
inline constexpr const char* kChosenMicrophoneFailed = "Seçili mikrofon açılamadı; varsayılan aygıt deneniyor.";

}  // namespace quatrima
