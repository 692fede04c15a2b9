// The microphone's processing switches, device choice and gain, as rules.
#include <gtest/gtest.h>

#include "app/models/quatrima_state.h"
#include "app/services/client/voice/microphone_policy.h"

namespace quatrima {
namespace {

using nlohmann::json;

// The expected values are echo cancellation, noise suppression, automatic gain, high-pass filter
// and device. Engine "off" clears the second and autoNormalize sets the third; the first and
// fourth stay on unless the capture is raw.
TEST(MicrophonePolicy, SwitchesFollowTheNoiseEngineAutoNormalizeAndRawCapture) {
  struct Case {
    std::string engine;
    bool autoNormalize;
    bool raw;
    CaptureConstraints expected;
  };
  const std::vector<Case> cases = {
      {"webrtc", true, false, {true, true, true, true, {}}},
      {"webrtc", false, false, {true, true, false, true, {}}},
      {"off", true, false, {true, false, true, true, {}}},
      {"off", false, false, {true, false, false, true, {}}},
      // Any other stored text behaves as "webrtc".
      {"strong", true, false, {true, true, true, true, {}}},
      {"", false, false, {true, true, false, true, {}}},
      // A raw capture switches everything off whatever the settings say.
      {"webrtc", true, true, {false, false, false, false, {}}},
      {"off", false, true, {false, false, false, false, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine + (c.autoNormalize ? " agc" : "") + (c.raw ? " raw" : ""));
    EXPECT_EQ(noiseCaptureConstraints(c.autoNormalize, c.engine, c.raw), c.expected);
  }
}

TEST(MicrophonePolicy, OnlyAChosenDeviceAddsTheOptionalSource) {
  QuatrimaStatePtr state = QuatrimaState::create();
  // With no device chosen the "optional" entry is left out altogether, not sent with an empty id.
  EXPECT_EQ(captureConstraintsFor(*state, false).toJson(),
            (json{{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}, {"highpassFilter", true}}));
  state = state->copyWith({.inputDeviceId = "alsa_input.usb", .noiseEngine = "off", .autoNormalize = false});
  EXPECT_EQ(captureConstraintsFor(*state, false).toJson(),
            (json{{"echoCancellation", true},
                  {"noiseSuppression", false},
                  {"autoGainControl", false},
                  {"highpassFilter", true},
                  {"optional", {{{"sourceId", "alsa_input.usb"}}}}}));
  // Raw drops the processing but not the choice of device; otherwise a microphone test could
  // listen to a different microphone than the one selected.
  EXPECT_EQ(captureConstraintsFor(*state, true).sourceId, "alsa_input.usb") << "a raw test still uses the chosen device";
}

TEST(MicrophonePolicy, GainIsTheVolumeClampedBetweenSilenceAndTwice) {
  const std::vector<std::pair<double, double>> cases = {{200, 2.0}, {50, 0.5}, {0, 0.0}, {100, 1.0}, {350, 2.0}, {-20, 0.0}};
  for (const auto& [volume, gain] : cases) EXPECT_DOUBLE_EQ(captureGain(volume), gain) << volume;
}

}  // namespace
}  // namespace quatrima
