/*
 * Parses each row's constraint JSON, converts it with audioCaptureRequestFromConstraints and
 * compares the whole result with the expected request.
 */
#include <gtest/gtest.h>

#include "app/services/media/media_types.h"

namespace quatrima::media {
namespace {

TEST(CaptureRequest, ReadsTheConstraintMap) {
  struct Case {
    const char* name;
    const char* constraints;
    AudioCaptureRequest expected;
  };
  // A row expecting `{}` expects a default request, so an empty audio map and a missing one must
  // both give the defaults.
  const std::vector<Case> cases = {
      {"processed with device", R"({"audio":{"echoCancellation":true,"noiseSuppression":false,"autoGainControl":true,
        "highpassFilter":true,"optional":[{"other":1},{"sourceId":"alsa_input.usb"}]},"video":false})",
       {"alsa_input.usb", true, false, true, true, 1.0}},
      {"raw", R"({"audio":{"echoCancellation":false,"noiseSuppression":false,"autoGainControl":false,"highpassFilter":false},"video":false})",
       {"", false, false, false, false, 1.0}},
      {"deviceId wins over optional", R"({"audio":{"deviceId":"a","optional":[{"sourceId":"b"}]}})", {"a", true, true, true, true, 1.0}},
      {"missing switches count as on", R"({"audio":{}})", {}},
      {"no audio map", R"({"video":false})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audioCaptureRequestFromConstraints(nlohmann::json::parse(c.constraints)), c.expected);
  }
  // Taken by position: index 1 must stay the row with all four switches off. A default request is
  // not raw, since its switches start on.
  EXPECT_TRUE(audioCaptureRequestFromConstraints(nlohmann::json::parse(cases[1].constraints)).raw());
  EXPECT_FALSE(AudioCaptureRequest{}.raw());
}

}  // namespace
}  // namespace quatrima::media
