/*
 * Checks the decisions behind the two media dialogs as plain values, with no window or display. A
 * source choice is driven by loading a list and then tapping, removing or switching mode, and
 * after each step its badges, primary source and readiness to confirm are compared with a table.
 * The steps of a case share one choice, so an expectation depends on the steps before it. Loading,
 * failure, quality and the confirmed result are checked in sequence on another choice. The camera
 * rules are simple functions called with fixed devices and error texts.
 */
#include <gtest/gtest.h>

#include "app/screens/media_share/logic/camera_preview_rules.h"
#include "app/screens/media_share/logic/screen_source_choice.h"

namespace quatrima {
namespace {

// Ids and names count from 1: screens(2) gives s1 "Ekran 1" and s2 "Ekran 2".
std::vector<CaptureSourceEntry> screens(int count) {
  std::vector<CaptureSourceEntry> listed;
  for (int i = 1; i <= count; ++i) listed.push_back({"s" + std::to_string(i), "Ekran " + std::to_string(i)});
  return listed;
}

// The badges after each step, as "s1:1 s2:2"; "-" when none.
std::string badges(const ScreenSourceChoice& choice) {
  std::string text;
  for (const auto& source : choice.sources()) {
    // A badge of 0 means unchosen and is left out. The text keeps the listed order, not the badge
    // order, so a primary s2 reads "s1:2 s2:1".
    if (const int badge = choice.badgeOf(source.id)) text += (text.empty() ? "" : " ") + source.id + ":" + std::to_string(badge);
  }
  return text.empty() ? "-" : text;
}

TEST(ScreenSourceChoiceTest, DualModeSelectionFollowsTheTaps) {
  struct Step {
    const char* action;  // "dual on", "dual off", "tap sN", "remove sN"
    std::string badges;
    std::optional<std::string> primary;
    bool canConfirm;
  };
  struct Case {
    const char* name;
    int listed;
    std::vector<Step> steps;
  };
  // In the first case tapping s1 drops it and moves s2 up to badge 1; with one screen left dual
  // mode can't confirm. Tapping s1 again brings it back as the secondary, and leaving dual mode
  // keeps s2 as primary with no badges.
  const Case cases[] = {
      {"two screens: dual on picks both, tapping the primary promotes the secondary",
       2,
       {{"dual on", "s1:1 s2:2", "s1", true},
        {"tap s1", "s2:1", "s2", false},
        {"tap s1", "s1:2 s2:1", "s2", true},
        {"dual off", "-", "s2", true}}},
      {"a third tap replaces the secondary, tapping the secondary clears it",
       3,
       {{"dual on", "s1:1 s2:2", "s1", true},
        {"tap s3", "s1:1 s3:2", "s1", true},
        {"tap s3", "s1:1", "s1", false},
        {"tap s2", "s1:1 s2:2", "s1", true}}},
      {"removed sources promote or clear",
       3,
       {{"dual on", "s1:1 s2:2", "s1", true},
        {"remove s1", "s2:1", "s2", false},
        {"tap s3", "s2:1 s3:2", "s2", true},
        {"remove s3", "s2:1", "s2", false}}},
      {"single mode: a tap chooses one",
       3,
       {{"tap s3", "-", "s3", true}, {"remove s3", "-", std::nullopt, false}, {"tap s2", "-", "s2", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSourceChoice choice;
    choice.loaded(screens(c.listed));
    EXPECT_EQ(choice.primary(), "s1") << "a load chooses the first source";
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.action);
      const std::string action = step.action;
      if (action == "dual on") choice.setDualMode(true);
      if (action == "dual off") choice.setDualMode(false);
      // substr(4) and substr(7) cut off "tap " and "remove ", leaving the source id.
      if (action.starts_with("tap ")) choice.tap(action.substr(4));
      if (action.starts_with("remove ")) choice.removed(action.substr(7));
      EXPECT_EQ(badges(choice), step.badges);
      EXPECT_EQ(choice.primary(), step.primary);
      EXPECT_EQ(choice.canConfirm(), step.canConfirm);
    }
  }
}

TEST(ScreenSourceChoiceTest, TabsLoadingAndTheResult) {
  ScreenSourceChoice choice;
  EXPECT_FALSE(choice.canConfirm()) << "nothing while loading";
  choice.loaded(screens(1));
  EXPECT_FALSE(choice.dualModeOffered()) << "one screen offers no dual mode";
  choice.loaded(screens(2));
  EXPECT_TRUE(choice.dualModeOffered());
  choice.setDualMode(true);
  choice.setQuality("ultra");
  EXPECT_EQ(choice.confirm(), (ScreenShareSelection{"s1", "s2", "ultra"}));
  // No quality falls back to "balanced", which also replaces the "ultra" set before.
  choice.setQuality(std::nullopt);
  EXPECT_EQ(choice.quality(), "balanced");

  choice.setType(CaptureSourceType::Window);
  EXPECT_FALSE(choice.dualMode()) << "windows turn dual mode off";
  EXPECT_FALSE(choice.primary());
  choice.beginLoad();
  choice.loaded({{"window:7", "Belge"}, {"window:9", "Tarayıcı"}});
  EXPECT_FALSE(choice.dualModeOffered()) << "dual mode is for screens only";
  EXPECT_EQ(choice.confirm(), (ScreenShareSelection{"window:7", std::nullopt, "balanced"}));

  choice.beginLoad();
  choice.loadFailed("X ekranı yok");
  EXPECT_EQ(choice.errorText(), "Kaynaklar alınamadı: X ekranı yok");
  EXPECT_FALSE(choice.loading());
  choice.loaded({});
  EXPECT_FALSE(choice.canConfirm());
  EXPECT_EQ(screenQualityChoices().size(), 6u);
  EXPECT_STREQ(screenQualityChoices().front().text, "Otomatik • Bağlantıya göre ayarla");
}

TEST(CameraPreviewRulesTest, LabelsErrorsAndTheChosenDevice) {
  const std::vector<media::VideoInputDevice> devices = {{"/dev/video0", "Dahili Kamera"}, {"/dev/video2", "  "}, {"x", ""}};
  EXPECT_EQ(cameraLabel(devices[0], 0), "Dahili Kamera");
  // The index counts from 0 and the label from 1, so the blank name at index 1 becomes "Kamera 2".
  EXPECT_EQ(cameraLabel(devices[1], 1), "Kamera 2");
  EXPECT_EQ(cameraLabel(devices[2], 2), "Kamera 3");
  EXPECT_EQ(friendlyCameraError("Exception: Bad state: kamera meşgul"), "kamera meşgul");
  // The prefix is cut once, so the second "Bad state: " stays as part of the message.
  EXPECT_EQ(friendlyCameraError("Bad state: Bad state: iki"), "Bad state: iki");
  EXPECT_EQ(listedDevice(devices, "/dev/video2"), "/dev/video2");
  EXPECT_EQ(listedDevice(devices, "/dev/video9"), std::nullopt);
}

}  // namespace
}  // namespace quatrima
