/*
 * Turns the stored audio settings into a capture request, with the switches chosen first, the
 * device added next and toJson writing the result, while the gain is computed separately.
 */
#include "app/services/client/voice/microphone_policy.h"

#include <algorithm>

#include "app/models/audio_settings.h"
#include "app/models/quatrima_state.h"

namespace quatrima {

nlohmann::json CaptureConstraints::toJson() const {
  nlohmann::json map = {{"echoCancellation", echoCancellation},
                        {"noiseSuppression", noiseSuppression},
                        {"autoGainControl", autoGainControl},
                        {"highpassFilter", highpassFilter}};
  if (sourceId) map["optional"] = nlohmann::json::array({{{"sourceId", *sourceId}}});
  return map;
}

CaptureConstraints noiseCaptureConstraints(bool autoNormalize, const std::string& noiseEngine, bool raw) {
  if (raw) return {false, false, false, false, std::nullopt};
  const bool suppress = normalizeNoiseEngine(noiseEngine) == "webrtc";
  // Only suppression follows the engine; echo cancellation and the highpass filter stay on even
  // for "off".
  return {true, suppress, autoNormalize, true, std::nullopt};
}

CaptureConstraints captureConstraintsFor(const QuatrimaState& state, bool raw) {
  CaptureConstraints constraints = noiseCaptureConstraints(state.autoNormalize(), state.noiseEngine(), raw);
  // A raw capture keeps the chosen device too.
  if (!state.inputDeviceId().empty()) constraints.sourceId = state.inputDeviceId();
  return constraints;
}

double captureGain(double micVolumePercent) {
  // For example, 150 gives 1.5, 250 is capped at 2.0 and -10 becomes 0.
  return std::clamp(micVolumePercent / 100.0, 0.0, 2.0);
}

}  // namespace quatrima
