/*
 * Parses a table of screen source texts into typed ids, expecting nullopt for malformed ones, and
 * writes the prefixed ids back to text to compare with the input.
 */
#include <gtest/gtest.h>

#include "app/services/media/screen_source_id.h"

namespace quatrima::media {
namespace {

using Type = ScreenSourceId::Type;

TEST(ScreenSourceIdTest, ReadsWhatTheSourceListsWriteAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<ScreenSourceId> expected;
  };
  // The refused rows cover a zero width, trailing characters, a missing or zero id, an unknown
  // prefix and a negative number.
  const Case cases[] = {
      {"monitor:1920,0,2560x1440", ScreenSourceId{Type::Monitor, 1920, 0, 2560, 1440, 0}},
      {"window:4194311", ScreenSourceId{Type::Window, 0, 0, 0, 0, 4194311}},
      {"portal:57", ScreenSourceId{Type::PortalStream, 0, 0, 0, 0, 57}},
      {"", ScreenSourceId{}},                                       // the whole screen
      {"12345", ScreenSourceId{Type::Window, 0, 0, 0, 0, 12345}},  // a bare window id
      {"monitor:0,0,0x1080", std::nullopt},
      {"monitor:0,0,1920x1080x", std::nullopt},
      {"monitor:a,0,1920x1080", std::nullopt},
      {"window:", std::nullopt},
      {"window:0", std::nullopt},
      {"window:12 ", std::nullopt},
      {"camera:1", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ScreenSourceId::parse(c.text), c.expected);
    // Empty text and a bare number are accepted only as input, so just the prefixed forms must
    // come back unchanged.
    if (c.expected && c.text.find(':') != std::string::npos) {
      EXPECT_EQ(c.expected->text(), c.text);
    }
  }
}

}  // namespace
}  // namespace quatrima::media
