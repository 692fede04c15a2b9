// The call screen's rules: the media choice, the boxes of both layouts (the picture-in-picture's
// clamps, also in windows too small for them), the minimised bar, the texts and the buttons.
#include <gtest/gtest.h>

#include "app/screens/call/logic/friend_call_layout.h"
#include "app/screens/call/logic/friend_call_texts.h"

namespace quatrima {
namespace {

// Each case gives the asked-for kind and which of the peer's two pictures exist. The asked-for
// kind is kept unless it is missing while the other is there: "screen" with only a camera turns
// into "camera", but with neither picture "screen" stays.
TEST(CallMediaChoiceRules, TheChoiceFollowsOnlyWhenTheChosenMediaIsMissing) {
  struct Case {
    std::string primary;
    bool screen;
    bool camera;
    std::string chosen;
    bool main;
    bool pip;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"screen", false, false, "screen", false, false, "Kamera"},
      {"screen", false, true, "camera", true, false, "Ekran"},
      {"screen", true, true, "screen", true, true, "Kamera"},
      {"camera", true, true, "camera", true, true, "Ekran"},
      {"camera", true, false, "screen", true, false, "Kamera"},
      {"camera", false, false, "camera", false, false, "Ekran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.primary + (c.screen ? " screen" : "") + (c.camera ? " camera" : ""));
    const CallMediaChoice choice = chooseCallMedia(c.primary, c.screen, c.camera);
    EXPECT_EQ(choice.primaryKind, c.chosen);
    EXPECT_EQ(choice.showMain, c.main);
    // The small picture needs both media at once; the main one needs only one of them.
    EXPECT_EQ(choice.showSecondary, c.pip);
    // The label names the kind that is not chosen, even when no small picture shows.
    EXPECT_EQ(choice.secondaryLabel, c.label);
    EXPECT_EQ(choice.expandable, c.screen || c.camera);
  }
  EXPECT_EQ(swappedCallKind("screen"), "camera");
  EXPECT_EQ(swappedCallKind("camera"), "screen");
}

// The box keeps a 16:9 shape with its height rounded: 190 wide gives 106.9, so 107, and 360 gives
// 202.5, so 203. The rightmost x is the width less 12 and the box, 1000 - 12 - 240 = 748; the
// lowest y is 800 - 110 - 135 = 555.
TEST(CallLayoutRules, ThePictureInPictureKeepsInsideTheWindowAndNeverCrashesInATinyOne) {
  struct Case {
    int width;
    int height;
    CallPoint offset;
    CallBox pip;
  };
  const std::vector<Case> cases = {
      // 24 % of 1000 = 240 wide, 135 high; the start offset's top is lifted to 82.
      {1000, 800, kCallPipStart, {28, 82, 240, 135}},
      // Dragged far right and down: kept 12 from the right, 110 above the bottom.
      {1000, 800, {5000, 5000}, {748, 555, 240, 135}},
      // Dragged off to the top left: 12 from the left, 82 from the top.
      {1000, 800, {-300, -300}, {12, 82, 240, 135}},
      // Narrow widths keep the 190 px minimum, wide ones the 360 px maximum.
      {760, 700, kCallPipStart, {28, 82, 190, 107}},
      {2000, 1200, kCallPipStart, {28, 82, 360, 203}},
      // 300 px high: the vertical range is empty (82 .. 55); the bounds are put in order.
      {1000, 300, kCallPipStart, {28, 55, 240, 135}},
      {1000, 300, {28, 10}, {28, 55, 240, 135}},
      {1000, 300, {28, 70}, {28, 70, 240, 135}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(wideCallLayout(c.width, c.height, c.offset, 70).pip, c.pip);
  }
  const WideCallLayout wide = wideCallLayout(1000, 800, kCallPipStart, 70);
  // The main surface leaves 24 px at each side and ends at 82 + 614 = 696, which is 14 px above
  // the controls' top at 710.
  EXPECT_EQ(wide.main, (CallBox{24, 82, 952, 614}));
  // Both own pictures end at y 680, 16 px above the main surface's lower edge, and stand 12 px in
  // from its left and right edges.
  EXPECT_EQ(wide.ownCamera, (CallBox{36, 472, 156, 208}));
  EXPECT_EQ(wide.ownScreen, (CallBox{704, 534, 260, 146}));
  EXPECT_EQ(wide.controls, (CallBox{12, 710, 976, 70}));
  // Bounds given in reverse, 10 then 0, act as the range 0 to 10.
  EXPECT_EQ(clampOrdered(5, 10, 0), 5);
  EXPECT_EQ(clampOrdered(-5, 10, 0), 0);
}

TEST(CallLayoutRules, TheNarrowLayoutStacksHeaderMediaAndControls) {
  // 760 is the first wide width, so the 760 px case of the wide layout sits exactly on the border.
  EXPECT_TRUE(narrowCallLayout(759));
  EXPECT_FALSE(narrowCallLayout(760));
  const NarrowCallLayout layout = narrowCallLayout(700, 800, 80, 90);
  // The media area takes what header and controls leave: 800 - 80 - 90 = 630.
  EXPECT_EQ(layout.media, (CallBox{0, 80, 700, 630}));
  // 30 % of 700 capped at 140; 32 % of 630 capped at 150.
  EXPECT_EQ(layout.secondaryPip, (CallBox{8, 88, 140, 150}));
  // Same size as the picture-in-picture, but 8 px from the right and bottom edges of the media
  // area: 700 - 8 - 140 = 552 and 710 - 8 - 150 = 552.
  EXPECT_EQ(layout.ownCamera, (CallBox{552, 552, 140, 150}));
  EXPECT_EQ(layout.controls, (CallBox{0, 710, 700, 90}));
  // A window lower than header and controls together leaves an empty media area, no negative one.
  const NarrowCallLayout squeezed = narrowCallLayout(320, 120, 80, 90);
  EXPECT_EQ(squeezed.media.height, 0);
  // 30 % of 320 is 96, under the cap. The height would be 32 % of 0, so a 40 px minimum holds.
  EXPECT_EQ(squeezed.secondaryPip, (CallBox{8, 88, 96, 40}));
  // The card's side stops at 280, and in a smaller area at the shorter edge, here 150.
  EXPECT_EQ(waitingCardSide(layout.media), 280);
  EXPECT_EQ(waitingCardSide({0, 0, 200, 150}), 150);
}

TEST(CallLayoutRules, TheMinimisedBarSitsTopRightOrSpansANarrowWindow) {
  // 24 px from the right edge: 1280 - 24 - 310 = 946. Below 420 px the bar instead spans the width
  // less 12 px on both sides, 419 - 24 = 395.
  EXPECT_EQ(minimizedCallBar(1280, 68), (CallBox{946, 24, 310, 68}));
  EXPECT_EQ(minimizedCallBar(420, 68), (CallBox{86, 24, 310, 68}));
  EXPECT_EQ(minimizedCallBar(419, 68), (CallBox{12, 12, 395, 68}));
}

TEST(CallTextRules, TheWaitingLineTakesTheFirstRuleThatHolds) {
  // All three flags are set here, so this shows that the first one wins over the other two.
  EXPECT_EQ(callWaitingLine(true, true, true), (CallWaitingLine{"Mikrofon kapalı", true}));
  EXPECT_EQ(callWaitingLine(false, true, false), (CallWaitingLine{"Konuşuyor", false}));
  EXPECT_EQ(callWaitingLine(false, false, true), (CallWaitingLine{"Görüşmede", false}));
  EXPECT_EQ(callWaitingLine(false, false, false), (CallWaitingLine{"Bağlanıyor…", false}));
  EXPECT_EQ(callHeaderSubtitle(true, "Özel görüşme bağlanıyor…"), "Özel görüşme bağlı");
  EXPECT_EQ(callHeaderSubtitle(false, "Özel görüşme bağlantısı yenileniyor…"), "Özel görüşme bağlantısı yenileniyor…");
  EXPECT_EQ(minimizedCallSubtitle(true), "Konuşuyor");
  EXPECT_EQ(minimizedCallSubtitle(false), "Görüşmeye dön");
  EXPECT_EQ(callVolumeText(150), "%150");
  // Rounded to the nearest percent, not cut off to 99.
  EXPECT_EQ(callVolumeText(99.6), "%100");
  EXPECT_EQ(callVolumeStep(152), 150);
  // Values beyond the ends are held to 0 and 200.
  EXPECT_EQ(callVolumeStep(260), 200);
  EXPECT_EQ(callVolumeStep(-4), 0);
}

TEST(CallControlRules, TheBarOffersWhatItsWidthAndThePeersScreenAllow) {
  const auto tooltips = [](const CallControlFacts& facts) {
    std::vector<std::string> result;
    for (const CallControl& control : callControls(facts)) result.push_back(control.tooltip);
    return result;
  };
  CallControlFacts full;
  full.peerScreenPresent = true;
  EXPECT_EQ(tooltips(full), (std::vector<std::string>{"Mikrofonu kapat", "Tüm sesleri kapat", "Karşı tarafın ses düzeyi",
                                                      "Kamerayı aç", "Ekran paylaş", "Paylaşım sesini kapat",
                                                      "Görüşmeyi bitir"}));
  // The copy keeps the peer's screen present, so the missing volume and screen-audio buttons below
  // come from the compact bar alone.
  CallControlFacts compact = full;
  compact.compact = true;
  compact.muted = true;
  compact.deafened = true;
  compact.cameraOn = true;
  compact.sharing = true;
  EXPECT_EQ(tooltips(compact), (std::vector<std::string>{"Mikrofonu aç", "Sesi aç", "Kamerayı kapat",
                                                         "Ekran paylaşımını durdur", "Görüşmeyi bitir"}));
  const CallControl mic = callControls(compact).front();
  EXPECT_FALSE(mic.active) << "a closed microphone is red";
  EXPECT_EQ(mic.icon, "microphone-disabled-symbolic");
  CallControlFacts noScreen;
  EXPECT_EQ(callControls(noScreen).size(), 6u) << "no screen-audio button without the peer's screen";
  full.peerScreenAudioMuted = true;
  // Index 5 is the screen-audio button, which follows the share button in the full bar.
  EXPECT_EQ(callControls(full)[5].tooltip, "Paylaşım sesini aç");
}

}  // namespace
}  // namespace quatrima
