// Colours, sizes, texts and links of the UI kit: the rules every screen relies on.
#include <gtest/gtest.h>

#include <memory>

#include "app/platform/process_launcher.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/ui_logic/color_text.h"
#include "app/ui_logic/composer_keys.h"
#include "app/ui_logic/fallback_letter.h"
#include "app/ui_logic/kit_geometry.h"
#include "app/ui_logic/link_opener.h"
#include "app/ui_logic/linkify.h"
#include "app/ui_logic/readable_text_scaler.h"
#include "app/ui_logic/theme_stylesheet.h"
#include "app/ui_logic/voice_duration_text.h"
#include "support/temp_folder.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::ui {
namespace {

// Outer spaces and leading # signs are dropped, then exactly six hexadecimal digits must remain,
// and full opacity is added. Anything else falls back to kAccentCyan, including the three-digit
// and eight-digit forms and a space between digits. Black is in the table to show that a colour
// value of zero is not mistaken for a failure.
TEST(KitColor, ServerColourTexts) {
  const struct {
    const char* text;
    Argb expected;
  } cases[] = {
      {"#8b5cff", 0xFF8B5CFF}, {"8B5CFF", 0xFF8B5CFF},     {"  #8b5cff  ", 0xFF8B5CFF}, {"##8b5cff", 0xFF8B5CFF},
      {"", kAccentCyan},       {"#fff", kAccentCyan},      {"#8b5cff00", kAccentCyan},  {"#zzzzzz", kAccentCyan},
      {"#8b 5cff", kAccentCyan}, {"#000000", 0xFF000000},
  };
  for (const auto& c : cases) EXPECT_EQ(_color(c.text), c.expected) << '"' << c.text << '"';
}

TEST(KitGeometry, ToastCardAndSwitch) {
  // Below 340 px the card fills the width less 12 px on each side: 339 - 24 = 315. From 340 on it
  // is 300 wide and keeps 12 px to the right, which leaves 340 - 300 - 12 = 28 on the left.
  const ToastPlacement narrow = toastPlacement(339);
  EXPECT_DOUBLE_EQ(narrow.width, 315);
  EXPECT_DOUBLE_EQ(narrow.left, 12);
  const ToastPlacement wide = toastPlacement(340);
  EXPECT_DOUBLE_EQ(wide.width, 300);
  EXPECT_DOUBLE_EQ(wide.left, 28);
  EXPECT_DOUBLE_EQ(wide.right, 12);
  EXPECT_DOUBLE_EQ(wide.bottom, 12);

  // With the flag set, the radius is held between 12 and 20; without it, the given radius passes
  // unchanged.
  EXPECT_DOUBLE_EQ(glassCardRadius(28, true), 20);
  EXPECT_DOUBLE_EQ(glassCardRadius(8, true), 12);
  EXPECT_DOUBLE_EQ(glassCardRadius(28, false), 28);

  // A segment is 408 / 4 = 102 wide, but the pill is 100 and moves by its own width, so index 2
  // puts it at 200 and not at 204.
  const SegmentedSwitchGeometry geometry = segmentedSwitchGeometry(408, 4);
  EXPECT_DOUBLE_EQ(geometry.segmentWidth, 102);
  EXPECT_DOUBLE_EQ(geometry.pillWidth, 100);
  EXPECT_DOUBLE_EQ(geometry.pillLeft(2), 200);
  EXPECT_DOUBLE_EQ(segmentedSwitchGeometry(100, 0).segmentWidth, 0);  // no tabs, no division by zero
}

TEST(KitGeometry, EaseOutBackOvershootsAndSettles) {
  // At 0 the terms of the curve cancel only up to rounding, hence the tolerance. At 1 and beyond
  // the result has to be exactly 1, so that an animation ends on its target.
  EXPECT_NEAR(easeOutBack(0), 0, 1e-12);
  EXPECT_DOUBLE_EQ(easeOutBack(1), 1);
  EXPECT_DOUBLE_EQ(easeOutBack(2), 1);
  double highest = 0;
  // The peak lies somewhere inside the range, so it is searched in steps of 0.01. The bounds
  // accept an overshoot between 5 and 15 percent.
  for (int step = 0; step <= 100; ++step) highest = std::max(highest, easeOutBack(step / 100.0));
  EXPECT_GT(highest, 1.05) << "past the end before settling";
  EXPECT_LT(highest, 1.15);
}

// A range reads as position, whole length and visible length. The rows fit a slider placed at
// position / whole * trough and sized visible / whole * trough. Far down, 80 px more content
// shifts it from 525 to about 524.9, which is not visible; 8000 px more shifts it to about 514.7.
// In the second row the position hardly changes, but the size falls from 1.225 to about 0.61 px,
// so comparing positions alone would miss it.
TEST(KitGeometry, ASliderIsPlacedAgainOnlyWhenItMovesByHalfAPixel) {
  struct Case {
    const char* what;
    ScrollRange before;
    ScrollRange after;
    double trough;
    bool moves;
  };
  const Case cases[] = {
      {"a long chat one message longer", {60, 400000, 700}, {60, 400080, 700}, 700, false},
      {"a long chat many messages longer", {60, 400000, 700}, {60, 800000, 700}, 700, true},
      {"a short chat longer", {60, 1400, 700}, {60, 2000, 700}, 700, true},
      {"read far down, one message longer", {300000, 400000, 700}, {300000, 400080, 700}, 700, false},
      {"read far down, a hundred messages longer", {300000, 400000, 700}, {300000, 408000, 700}, 700, true},
      {"nothing changed", {60, 1400, 700}, {60, 1400, 700}, 700, false},
      {"a value moved", {60, 400000, 700}, {6000, 400000, 700}, 700, true},
      {"everything fits, before and after", {0, 500, 700}, {0, 600, 700}, 700, false},
      {"no trough", {60, 1400, 700}, {60, 2000, 700}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sliderMovesVisibly(c.before, c.after, c.trough), c.moves) << c.what;
}

// Ratio times size is rounded up to a step: 1.25 * 40 = 50 gives 64, and 65 gives 128. The result
// is never below 64, even for a zero ratio or size, and 2 * 300 = 600 is capped at 512.
TEST(KitGeometry, DecodeSizes) {
  const struct {
    double ratio;
    double size;
    int expected;
  } cases[] = {{1.0, 40, 64}, {2.0, 40, 128}, {1.25, 40, 64}, {2.0, 96, 192}, {2.0, 300, 512},
               {1.0, 64, 64}, {1.0, 65, 128}, {1.0, 0, 64},   {0.0, 40, 64}};
  for (const auto& c : cases) EXPECT_EQ(avatarDecodeSize(c.ratio, c.size), c.expected) << c.ratio << " x " << c.size;

  // GIF frames: the shorter side becomes the decode size, rounded to nearest.
  EXPECT_EQ(shorterSideTarget(300, 200, 64), std::make_pair(96, 64));
  // The shorter side goes from 3 to 2, and 1000 * 2 / 3 = 666.67 rounds up to 667.
  EXPECT_EQ(shorterSideTarget(3, 1000, 2), std::make_pair(2, 667));
  EXPECT_EQ(shorterSideTarget(50, 40, 64), std::make_pair(50, 40));  // never enlarged
  // A target of 0 means no scaling; dividing by it or scaling to it would leave no image.
  EXPECT_EQ(shorterSideTarget(50, 40, 0), std::make_pair(50, 40));
  // Stills and wallpapers: fit within the box.
  EXPECT_EQ(fitWithinBox(3200, 1800, 1600), std::make_pair(1600, 900));
  // 1 * 64 / 1000 would round to 0, and a pixbuf cannot have an empty side, so each side is kept
  // at 1 or more.
  EXPECT_EQ(fitWithinBox(1000, 1, 64), std::make_pair(64, 1));
  EXPECT_EQ(fitWithinBox(10, 10, 64), std::make_pair(10, 10));
}

TEST(KitGeometry, MarqueeCycle) {
  // A 200 px label: nearest(228 / 26 * 1000) + 1200 = 9969 ms, still for the first 8 %.
  EXPECT_EQ(marqueeCycle(200).count(), 9969);
  EXPECT_DOUBLE_EQ(marqueeOffset(200, 0.05), 0);
  // The movement is linear over the remaining 92 percent: (0.54 - 0.08) / 0.92 = 0.5, and half of
  // 228 is 114. The full distance is the 200 px label plus 28 px.
  EXPECT_DOUBLE_EQ(marqueeOffset(200, 0.54), 114);
  EXPECT_DOUBLE_EQ(marqueeOffset(200, 1.0), 228);
}

// A platform scaler that clamps, to see that it receives the enlarged size.
class ClampingScaler final : public TextScaler {
 public:
  double scale(double size) const override { return std::min(size, 20.0); }
  // The class has no state, so two instances are equal whenever the type matches.
  bool equals(const TextScaler& other) const override { return dynamic_cast<const ClampingScaler*>(&other) != nullptr; }
  // Equal scalers must have equal hashes; a constant meets that for a type whose instances are all
  // equal.
  std::size_t hash() const override { return 7; }
};

TEST(ReadableTextScaler, EnlargesBeforeThePlatform) {
  // A null platform scaler stands for no further scaling, so only the factor of 1.2 remains.
  const QuatrimaReadableTextScaler plain(nullptr);
  EXPECT_DOUBLE_EQ(plain.scale(10), 12);
  EXPECT_DOUBLE_EQ(plain.textScaleFactor(), 1.2);
  const QuatrimaReadableTextScaler platform(std::make_shared<LinearTextScaler>(1.5));
  // Both factors multiply: 12 * 1.2 * 1.5 = 21.6, compared with a tolerance because of
  // floating-point rounding.
  EXPECT_NEAR(platform.scale(12), 21.6, 1e-9);
  const QuatrimaReadableTextScaler clamped(std::make_shared<ClampingScaler>());
  // 16 * 1.2 = 19.2 stays below the clamp of 20 and would come out the same in either order. Only
  // the size of 17 below tells the order apart: clamping first would give 20.4.
  EXPECT_DOUBLE_EQ(clamped.scale(16), 19.2);
  EXPECT_DOUBLE_EQ(clamped.scale(17), 20);  // 20.4 clamped by the platform

  // A missing platform scaler and a linear one of 1.0 give the same sizes, so they must compare
  // equal and share a hash.
  const QuatrimaReadableTextScaler again(std::make_shared<LinearTextScaler>(1.0));
  EXPECT_TRUE(plain.equals(again));
  EXPECT_EQ(plain.hash(), again.hash());
  EXPECT_FALSE(plain.equals(platform));
  EXPECT_FALSE(plain.equals(LinearTextScaler(1.2)));  // same sizes, another kind of scaler
}

TEST(ThemeStylesheet, EveryFontSizeGoesThroughTheScaler) {
  const QuatrimaReadableTextScaler scaler(nullptr);
  for (ThemeKind kind : {ThemeKind::legacy, ThemeKind::electric}) {
    const std::string css = themeStylesheet(kind, scaler);
    // "@fs" marks a font size in the stylesheet template. One left over would reach GTK as invalid
    // CSS, so none may remain in either theme.
    EXPECT_EQ(css.find("@fs"), std::string::npos);
    EXPECT_NE(css.find("font-size: 14.4px"), std::string::npos);  // 12 px declared
  }
  EXPECT_NE(themeStylesheet(ThemeKind::legacy, scaler).find("font-size: 13.8px"), std::string::npos);  // 11.5
  EXPECT_EQ(cssPixels(16.8), "16.8px");
  EXPECT_EQ(cssPixels(24), "24px");
}

// Enter acts only when held alone or with Shift alone. Ctrl, Alt or Win hands the key to the text
// field, even together with Shift, and so does any key that is not an Enter key.
TEST(ComposerKeys, EnterSendsShiftEnterBreaksTheLineTheRestIsTheFields) {
  const struct {
    const char* key;
    HeldModifiers held;
    ComposerKey expected;
  } cases[] = {
      {"Return", {}, ComposerKey::send},
      {"KP_Enter", {}, ComposerKey::send},
      {"ISO_Enter", {}, ComposerKey::send},
      {"Return", {.shift = true}, ComposerKey::newLine},
      {"KP_Enter", {.shift = true}, ComposerKey::newLine},
      {"Return", {.ctrl = true}, ComposerKey::field},
      {"Return", {.shift = true, .alt = true}, ComposerKey::field},
      {"Return", {.win = true}, ComposerKey::field},
      {"a", {}, ComposerKey::field},
      {"space", {.shift = true}, ComposerKey::field},
      {"", {}, ComposerKey::field},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(composerKey(c.key, c.held), c.expected)
        << c.key << " ctrl " << c.held.ctrl << " shift " << c.held.shift << " alt " << c.held.alt;
  }
}

// Milliseconds are cut and not rounded, so 59,999 shows 59 seconds. A start in the future shows
// zero, and hours go on past 24 and past two digits. Subtracting INT64_MIN from now would overflow
// a signed integer; the expected text equals 999,999,999 seconds: 277777 * 3600 + 46 * 60 + 39.
TEST(VoiceSessionDuration, Text) {
  constexpr std::int64_t now = 1'700'000'000'000;
  const struct {
    std::int64_t startedAt;
    const char* expected;
  } cases[] = {
      {now - 3'725'000, "Seste: 01:02:05"}, {now + 60'000, "Seste: 00:00:00"},
      {now - 360'000'000, "Seste: 100:00:00"}, {now - 999, "Seste: 00:00:00"},
      {now - 59'999, "Seste: 00:00:59"},     {INT64_MIN, "Seste: 277777:46:39"},  // clamped, no overflow
  };
  for (const auto& c : cases) EXPECT_EQ(voiceSessionDurationText(c.startedAt, now), c.expected) << c.startedAt;
}

// The result is the first character as a reader sees it, after leading spaces are skipped, and it
// may span several code points. Taking one byte or one code point would split the accent, the
// family, the flag and the skin tone below. A name without visible text gives a question mark.
TEST(AvatarFallbackLetter, FirstGraphemeUpperCased) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"ayşe", "A"},
      {"   ", "?"},
      {"", "?"},
      {"  çağrı ", "Ç"},
      {"e\u0301mile", "E\u0301"},                       // letter and combining accent stay one
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 aile", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},  // ZWJ family
      {"\U0001F1F9\U0001F1F7 Türkiye", "\U0001F1F9\U0001F1F7"},  // flag: two regional indicators
      {"\U0001F44D\U0001F3FD ok", "\U0001F44D\U0001F3FD"},       // emoji with skin tone
      {"\xff\xfe bozuk", "\xEF\xBF\xBD"},                         // invalid UTF-8 becomes one replacement mark
  };
  for (const auto& c : cases) EXPECT_EQ(avatarFallbackLetter(c.name), c.expected) << c.name;
}

std::vector<TextPiece> pieces(std::initializer_list<std::pair<const char*, bool>> list) {
  std::vector<TextPiece> out;
  for (const auto& [text, link] : list) out.push_back({text, link});
  return out;
}

// The pieces of each row, joined in order, give the input again, so no text may get lost. Trailing
// "?!." goes back to plain text, but a closing parenthesis stays in the link. A scheme with
// nothing after it is no link, and an empty text gives no pieces at all.
TEST(Linkify, FindsAddressesAndCutsTrailingPunctuation) {
  const struct {
    const char* text;
    std::vector<TextPiece> expected;
  } cases[] = {
      {"Şuna bak: www.ornek.com.tr.", pieces({{"Şuna bak: ", false}, {"www.ornek.com.tr", true}, {".", false}})},
      {"HTTP://ORNEK.COM/A?b=1 güzel", pieces({{"HTTP://ORNEK.COM/A?b=1", true}, {" güzel", false}})},
      {"oldu mu https://a.io/x?!.", pieces({{"oldu mu ", false}, {"https://a.io/x", true}, {"?!.", false}})},
      {"düz metin", pieces({{"düz metin", false}})},
      {"", {}},
      {"https://a.io/ğüş", pieces({{"https://a.io/", true}, {"ğüş", false}})},  // Turkish letters end it
      {"(https://a.io/x) ve http://b.io", pieces({{"(", false}, {"https://a.io/x)", true}, {" ve ", false}, {"http://b.io", true}})},
      {"http:// yalnız", pieces({{"http:// yalnız", false}})},
  };
  for (const auto& c : cases) EXPECT_EQ(linkify(c.text), c.expected) << c.text;
}

TEST(Linkify, TapTargets) {
  // Only an address without a scheme gets the https prefix. The scheme is recognised in any letter
  // case and the text is otherwise passed on as written.
  EXPECT_EQ(linkTarget("www.ornek.com"), "https://www.ornek.com");
  EXPECT_EQ(linkTarget("HTTP://ORNEK.COM"), "HTTP://ORNEK.COM");  // no second prefix
  EXPECT_EQ(linkTarget("https://a.io/x?y=1#z"), "https://a.io/x?y=1#z");
  EXPECT_EQ(linkTarget("www.a.io:abc/x"), std::nullopt);  // does not parse (the port is no number)
  EXPECT_EQ(linkTarget(std::string_view("www.a\0.com", 10)), std::nullopt);
}

class LinkOpening : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the scheduler outlives the service
  // that works on it, and the folder exists before diagnostics takes its path.
  qtk::ScopedVirtualScheduler loop;
  test::TempFolder folder;
  DiagnosticsService diagnostics{folder.path()};
  platform::FakeProcessLauncher launcher;
  std::vector<std::string> statuses;

  // Start-up is asynchronous, so the scheduler has to be driven until it completes. A fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    auto starting = diagnostics.initialize();
    ASSERT_TRUE(loop.waitUntil([&] { return starting.isReady(); }, std::chrono::seconds(5)));
  }

  // Runs one link to its end. A failed launch must arrive through the status callback and never as
  // an error of the returned operation. Draining the scheduler afterwards lets work that is still
  // queued finish before a test looks at statuses or records.
  void open(const std::string& link) {
    auto opening = openLink(link, launcher, diagnostics, [this](const std::string& s) { statuses.push_back(s); });
    ASSERT_TRUE(loop.waitUntil([&] { return opening.isReady(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(opening.hasError());
    loop.runUntilIdle();
  }
  size_t failureRecords() const {
    size_t count = 0;
    for (const auto& event : diagnostics.recentEvents()) count += event.message == kLinkOpenFailedLog;
    return count;
  }
};

TEST_F(LinkOpening, OpensWebTargetsWithGio) {
  open("www.ornek.com");
  ASSERT_EQ(launcher.calls().size(), 1u);
  // The address is a single element of the argument list, so characters such as & or ? in it are
  // not split or interpreted by a shell.
  EXPECT_EQ(launcher.calls()[0].argv, (std::vector<std::string>{"gio", "open", "https://www.ornek.com"}));
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(failureRecords(), 0u);
}

TEST_F(LinkOpening, FailureIsAStatusAndAWarningNotACrash) {
  // Three ways to fail: the program ran and returned an error, it could not be started, and it
  // took too long. All must lead to the same status text and the same kind of record.
  const struct {
    platform::ProcessResult result;
  } failures[] = {{{.exitStatus = 2}}, {{.exitStatus = -1, .failedToStart = true}}, {{.exitStatus = -9, .timedOut = true}}};
  for (const auto& failure : failures) launcher.enqueueResult("gio", failure.result);
  for (size_t i = 0; i < std::size(failures); ++i) open("https://a.io/private?ticket=secret");
  EXPECT_EQ(statuses, std::vector<std::string>(3, kLinkOpenFailedText));
  ASSERT_EQ(failureRecords(), 3u);
  for (const auto& event : diagnostics.recentEvents()) {
    EXPECT_NE(event.category, "crash");
    // The service may hold events of its own, so the checks that follow apply to link failures
    // only, while the crash check above covers every event.
    if (event.message != kLinkOpenFailedLog) continue;
    EXPECT_EQ(event.level, "warning");
    EXPECT_EQ(event.details.value("origin", ""), "https://a.io");
    EXPECT_EQ(event.details.dump().find("secret"), std::string::npos);
  }
}

// The port does not parse, so there is no target: nothing is launched and no failure is shown to
// the user.
TEST_F(LinkOpening, NonWebTargetsDoNothing) {
  open("www.a.io:abc/x");
  EXPECT_TRUE(launcher.calls().empty());
  EXPECT_TRUE(statuses.empty());
}

}  // namespace
}  // namespace quatrima::ui
