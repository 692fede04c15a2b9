// The settings dialog's rules as tables: the copy taken at opening, the save steps and their
// failures, the device choosers, the shortcut names and capture, the overlay slider, the
// microphone panel's figures, the notification rule edits and the key names of the window.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/models/state_error.h"
#include "app/screens/settings/logic/app_page_rules.h"
#include "app/screens/settings/logic/audio_page_rules.h"
#include "app/screens/settings/logic/notification_rules_edit.h"
#include "app/screens/settings/logic/settings_draft.h"
#include "app/screens/settings/logic/settings_save.h"
#include "app/screens/settings/logic/shortcut_capture.h"
#include "app/ui_logic/window_key_tokens.h"
#include "support/loop_pump.h"

namespace quatrima::settings {
namespace {

// ---- The copy taken at opening

TEST(SettingsDraft, TakesTheStateWithTheOpeningRules) {
  // The user and the state disagree on showLastSeen, false against true, so the draft's value
  // tells which of the two was read.
  QuatrimaUser user;
  user.showLastSeen = false;
  QuatrimaStateChanges changes;
  // "strong" is not kept as a choice and opens as "webrtc", while "off", tried in the second half,
  // passes through unchanged.
  changes.noiseEngine = "strong";
  changes.pttKey = "CTRL+F1";
  changes.showLastSeen = true;
  changes.overlayScale = 1.2;
  changes.tournamentTalkBKey = "F9";
  changes.user = user;
  const SettingsDraft draft = draftFromState(*QuatrimaState::create(changes), false);
  EXPECT_EQ(draft.settings.noiseEngine, "webrtc");
  EXPECT_EQ(draft.settings.pttKey, "CTRL+F1");
  EXPECT_FALSE(draft.settings.showLastSeen) << "the signed-in user's own setting wins";
  EXPECT_DOUBLE_EQ(draft.settings.overlayScale, 1.2);
  EXPECT_EQ(draft.settings.tournamentTalkBKey, "F9") << "carried through unchanged";

  changes.noiseEngine = "off";
  changes.clearUser = true;
  changes.showLastSeen = false;
  const SettingsDraft signedOut = draftFromState(*QuatrimaState::create(changes), false);
  EXPECT_EQ(signedOut.settings.noiseEngine, "off");
  EXPECT_FALSE(signedOut.settings.showLastSeen) << "without a user the state's value";
}

TEST(SettingsDraft, CalibrationAppliesTheRecommendationOnly) {
  // All three values start away from the recommendation, so each one shows whether calibration
  // touched it: the engine and the sensitivity move, the volume of 140 stays.
  AudioSettings settings;
  settings.noiseEngine = "off";
  settings.voiceGateSensitivity = 20;
  settings.micVolume = 140;
  const std::string status = calibrateMicrophone(settings);
  EXPECT_EQ(settings.noiseEngine, "webrtc");
  EXPECT_EQ(settings.voiceGateSensitivity, 62);
  EXPECT_EQ(settings.micVolume, 140);
  EXPECT_EQ(status, "Öneri uygulandı: WebRTC + Voice Gate • Hassasiyet %62. Kaydet ve Kapat ile kalıcı olur.");
}

// ---- The save steps

class RecordingSavePort : public SettingsSavePort {
 public:
  // Each method records its call before it answers, so a step that fails is still in the list and
  // the list ends with it.
  qtk::Future<void> saveAudioSettings(AudioSettings settings) override {
    calls.push_back("audio");
    saved = settings;
    return step(1);
  }
  qtk::Future<void> saveDownloadDirectory(std::string path) override {
    calls.push_back("folder:" + path);
    return step(2);
  }
  qtk::Future<void> setShareAppActivity(bool enabled) override {
    calls.push_back(enabled ? "share:on" : "share:off");
    return step(3);
  }
  // Returns nothing and so cannot fail. It takes the fourth place in the order, which is why no
  // step is numbered 4 and stopping the microphone test is 5.
  void setGlobalInputCapture(bool on) override { calls.push_back(on ? "capture:on" : "capture:off"); }
  qtk::Future<void> stopMicTest() override {
    calls.push_back("stopMic");
    return step(5);
  }

  // Answers with a future that is already finished. Only the step whose number equals failingStep
  // fails, and the error travels inside the future instead of being thrown at the caller.
  qtk::Future<void> step(int number) {
    if (number != failingStep) return qtk::Future<void>::ready();
    return qtk::Future<void>::failed(stateError ? std::make_exception_ptr(StateError(failure))
                                                : std::make_exception_ptr(std::runtime_error(failure)));
  }

  // Zero matches no step, so by default everything succeeds.
  int failingStep = 0;
  // Picks the kind of exception: the text of a StateError is shown to the user as it is, that of
  // another exception gets the "Ayarlar kaydedilemedi: " prefix.
  bool stateError = false;
  std::string failure;
  std::vector<std::string> calls;
  AudioSettings saved;
};

// Each row names the step that fails, the calls made up to and including it, and the message for
// the user. No later step may run after a failure.
TEST(SettingsSave, RunsItsStepsInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    // Whether a download folder was chosen in the dialog. Without one the folder step is left out
    // and the others keep their order.
    bool picked;
    int failingStep;
    bool stateError;
    const char* failure;
    std::vector<std::string> calls;
    const char* shown;  // empty: saved
  };
  // In "folder write fails" step 2 fails after "audio" and "folder:/tmp/x" were recorded, so
  // sharing, capture and microphone are never reached. Because that error is a StateError, its
  // text appears without the prefix.
  const std::vector<Case> cases = {
      {"all steps", true, 0, false, "", {"audio", "folder:/tmp/x", "share:off", "capture:off", "stopMic"}, ""},
      {"no folder picked", false, 0, false, "", {"audio", "share:off", "capture:off", "stopMic"}, ""},
      {"autostart write fails", true, 1, false, "izin yok", {"audio"}, "Ayarlar kaydedilemedi: izin yok"},
      {"folder write fails", true, 2, true, "İndirme klasörü kaydedilemedi.", {"audio", "folder:/tmp/x"},
       "İndirme klasörü kaydedilemedi."},
      {"sharing fails", false, 3, false, "kapalı", {"audio", "share:off"}, "Ayarlar kaydedilemedi: kapalı"},
      {"microphone test does not stop", false, 5, false, "meşgul", {"audio", "share:off", "capture:off", "stopMic"},
       "Ayarlar kaydedilemedi: meşgul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSavePort port;
    port.failingStep = c.failingStep;
    port.stateError = c.stateError;
    port.failure = c.failure;
    SaveRequest request;
    request.draft.settings.micVolume = 135;
    if (c.picked) request.pickedDownloadDirectory = "/tmp/x";
    // The run works on the port while it is pending, so the port is declared before the outcome
    // and stays alive through the wait.
    const qtk::Future<SaveOutcome> outcome = runSettingsSave(port, request);
    ASSERT_TRUE(test::pumpUntil([&] { return outcome.isReady(); }, nullptr, std::chrono::seconds(2)));
    EXPECT_EQ(port.calls, c.calls);
    // Holds in every row, also when step 1 fails, because the settings are recorded before the
    // answer is given.
    EXPECT_EQ(port.saved.micVolume, 135);
    EXPECT_EQ(outcome.get().saved, std::string(c.shown).empty());
    EXPECT_EQ(outcome.get().failure, c.shown);
  }
}

// ---- The devices page

TEST(DeviceChoices, ListsDefaultFirstAndSelectsOnlyAnExactId) {
  // Two devices share one label and one has none, so only the id can tell them apart.
  const std::vector<MediaDeviceInfo> devices = {
      {"mic-usb", "USB Mikrofon", "audioinput"}, {"mic-raw", "", "audioinput"}, {"mic-usb-2", "USB Mikrofon", "audioinput"}};
  struct Case {
    const char* selected;
    std::size_t index;
  };
  // A listed device is selected at its place in the list plus one, as the default entry comes
  // first: "mic-raw" is the second device and gets index 2. "abc" is unknown, and "mic" is only
  // the beginning of real ids, so both fall back to 0.
  for (const Case& c : std::vector<Case>{{"", 0}, {"mic-usb", 1}, {"mic-raw", 2}, {"abc", 0}, {"mic", 0}}) {
    SCOPED_TRACE(c.selected);
    const DeviceChoices choices = deviceChoices(devices, c.selected);
    ASSERT_EQ(choices.entries.size(), 4u);
    EXPECT_EQ(choices.entries[0].label, "Varsayılan");
    EXPECT_EQ(choices.entries[0].value, "");
    EXPECT_EQ(choices.entries[2].label, "mic-raw") << "an empty label shows the id";
    EXPECT_EQ(choices.selected, c.index);
  }
  // With no devices at all the default entry still stands, so index 0 is valid even for an unknown
  // id.
  const DeviceChoices none = deviceChoices({}, "abc");
  ASSERT_EQ(none.entries.size(), 1u);
  EXPECT_EQ(none.selected, 0u);
}

TEST(MicTestPanel, LevelTextColourFillAndVolumeSteps) {
  struct Case {
    double level;
    const char* text;
    ui::Argb colour;
    double fill;
  };
  // The colour changes above 0.55: that level still has the first colour and 0.56 has the second.
  // The text follows the level without limits, so 1.3 reads "%130" and -0.2 reads "%-20", while
  // the fill is held between 0 and 1.
  for (const Case& c : std::vector<Case>{{0, "%0", 0xFF55E7FF, 0},
                                          {0.37, "%37", 0xFF55E7FF, 0.37},
                                          {0.55, "%55", 0xFF55E7FF, 0.55},
                                          {0.56, "%56", 0xFF38F6A1, 0.56},
                                          {1.0, "%100", 0xFF38F6A1, 1},
                                          {1.3, "%130", 0xFF38F6A1, 1},
                                          {-0.2, "%-20", 0xFF55E7FF, 0}}) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(micLevelText(c.level), c.text);
    EXPECT_EQ(micMeterColor(c.level), c.colour);
    EXPECT_DOUBLE_EQ(micMeterFill(c.level), c.fill);
  }
  // The value is rounded to the nearest 5 and held between 0 and 200. 2.4 / 5 is 0.48 and goes to
  // 0, 2.6 / 5 is 0.52 and goes to 5; 230 and -4 end at the limits.
  for (const auto& [reported, stepped] : std::vector<std::pair<double, double>>{
           {0, 0}, {2.4, 0}, {2.6, 5}, {102, 100}, {198, 200}, {230, 200}, {-4, 0}}) {
    EXPECT_EQ(micVolumeStep(reported), stepped) << reported;
  }
  EXPECT_EQ(percentText(0), "%0");
  EXPECT_EQ(percentText(200), "%200");
  // An empty stored choice counts as the default one, and a set choice is returned unchanged.
  EXPECT_EQ(chosenNoiseEngine(""), "webrtc");
  EXPECT_EQ(chosenNoiseEngine("off"), "off");
  EXPECT_EQ(chosenVoiceMode(""), "continuous");
  EXPECT_EQ(chosenVoiceMode("ptt"), "ptt");
}

// ---- Shortcuts

TEST(ShortcutDisplay, NamesEachTokenByTheTable) {
  // The signature is split at each plus, every token is named on its own, and the names are joined
  // with " + ". Tokens without a name of their own, such as TAB and F12, are shown as they are,
  // and an empty signature stays empty.
  for (const auto& [signature, shown] : std::vector<std::pair<const char*, const char*>>{
           {"CTRL+SHIFT+TAB", "Ctrl + Shift + TAB"},
           {"CTRL+SHIFT+F5", "Ctrl + Shift + F5"},
           {"SPACE", "Boşluk"},
           {"F12", "F12"},
           {"ALT+WIN+ENTER", "Alt + Windows + Enter"},
           {"MOUSE3", "Mouse 3"},
           {"MOUSE4", "Mouse 4"},
           {"MOUSE5", "Mouse 5"},
           {"ESC", "Esc"},
           {"CTRL+PAGEUP", "Ctrl + Page Up"},
           {"PAGEDOWN", "Page Down"},
           {"", ""}}) {
    EXPECT_EQ(shortcutDisplayName(signature), shown) << signature;
  }
}

// A first key press: pressed is true and repeat is false. Releases and repeats are written out in
// full where a test needs them.
CapturedKey down(const char* key, const char* signature) { return {key, signature, true, false}; }

// One capture and one settings object run through the whole test, so each block starts from what
// the one before it left.
TEST(ShortcutCaptureRules, TakesTheFirstRealKeyDownOfTheListeningField) {
  AudioSettings settings;
  ShortcutCapture capture;
  EXPECT_FALSE(capture.take(down("F5", "F5"), settings)) << "nothing listens";
  // The result of a tap tells whether the field listens afterwards: true here, false when the same
  // field is tapped a second time.
  EXPECT_TRUE(capture.tap(kPttField));
  // Modifiers alone, releases and repeats change nothing.
  EXPECT_FALSE(capture.take(down("CTRL", "CTRL"), settings));
  EXPECT_FALSE(capture.take(down("SHIFT", "CTRL+SHIFT"), settings));
  EXPECT_FALSE(capture.take({"F5", "CTRL+SHIFT+F5", false, false}, settings));
  EXPECT_FALSE(capture.take({"F5", "CTRL+SHIFT+F5", true, true}, settings));
  // Still the default after four rejected events, which shows that they were not only refused but
  // also wrote nothing.
  EXPECT_EQ(settings.pttKey, "F2");
  EXPECT_TRUE(capture.take(down("F5", "CTRL+SHIFT+F5"), settings));
  EXPECT_EQ(settings.pttKey, "CTRL+SHIFT+F5");
  EXPECT_FALSE(capture.listening());
  EXPECT_FALSE(capture.take(down("F6", "F6"), settings)) << "later events of the chord are ignored";

  // A second tap cancels; a tap elsewhere moves the listening.
  EXPECT_TRUE(capture.tap(kMuteField));
  EXPECT_FALSE(capture.tap(kMuteField));
  EXPECT_EQ(settings.muteKey, "F8");
  EXPECT_TRUE(capture.tap(kPttField));
  // No cancelling tap is needed in between: one field listens at a time, and the new one takes
  // over from the old.
  EXPECT_TRUE(capture.tap(kMuteField));
  EXPECT_TRUE(capture.listens(kMuteField));
  EXPECT_FALSE(capture.listens(kPttField));
  // A signature another field holds is taken as it is.
  EXPECT_TRUE(capture.take(down("F5", "CTRL+SHIFT+F5"), settings));
  EXPECT_EQ(settings.muteKey, "CTRL+SHIFT+F5");
  EXPECT_EQ(settings.pttKey, "CTRL+SHIFT+F5");

  // The pointers lead into the settings object above, so each round checks that the field writes
  // its own member. The previous capture has ended by then, so the tap starts the listening
  // instead of cancelling it.
  for (const auto& [field, value] : std::vector<std::pair<std::string_view, std::string*>>{
           {kDeafenField, &settings.deafenKey}, {kWindowField, &settings.windowToggleKey}}) {
    capture.tap(field);
    EXPECT_TRUE(capture.take(down("SPACE", "ALT+SPACE"), settings));
    EXPECT_EQ(*value, "ALT+SPACE");
  }
}

TEST(WindowKeyTokens, NameKeysAndTheirHeldModifiers) {
  struct Case {
    const char* name;
    // The flags stand for Ctrl, Shift, Alt and Win in that order, which is also the order of the
    // prefixes in a signature.
    ui::HeldModifiers held;
    const char* key;
    const char* signature;
  };
  // A modifier key is taken out of the held ones and put at the end: Control_R with Ctrl and Shift
  // held gives "SHIFT+CTRL", not Ctrl twice. X reports Shift with Tab as ISO_Left_Tab and Page
  // Down as Next, so both need a mapping to the usual token.
  const std::vector<Case> cases = {
      {"F5", {true, true, false, false}, "F5", "CTRL+SHIFT+F5"},
      {"F2", {}, "F2", "F2"},
      {"A", {true, false, false, false}, "A", "CTRL+A"},
      {"space", {false, false, true, false}, "SPACE", "ALT+SPACE"},
      {"Return", {}, "ENTER", "ENTER"},
      {"Escape", {}, "ESC", "ESC"},
      {"Page_Up", {}, "PAGEUP", "PAGEUP"},
      {"Next", {}, "PAGEDOWN", "PAGEDOWN"},
      {"ISO_Left_Tab", {true, true, false, false}, "TAB", "CTRL+SHIFT+TAB"},
      {"KP_5", {false, false, false, true}, "NUMPAD5", "WIN+NUMPAD5"},
      {"Control_L", {}, "CTRL", "CTRL"},
      {"Control_R", {true, true, false, false}, "CTRL", "SHIFT+CTRL"},
      {"Super_L", {}, "WIN", "WIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto token = ui::windowKeyToken(c.name, c.held);
    // Stops the test before the token is dereferenced below.
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->key, c.key);
    EXPECT_EQ(token->signature, c.signature);
  }
  EXPECT_FALSE(ui::windowKeyToken("", {}).has_value());
}

// ---- The application page

TEST(OverlaySlider, RoundsToTenthsWithinRangeAndUndoesOnlyARealMove) {
  // The value is rounded to one decimal and held between 0.7 and 1.5. 1.04 becomes 10.4 tenths and
  // rounds to 1.0, 1.05 becomes 10.5 and rounds up to 1.1; 0.6 and 1.7 end at the limits.
  for (const auto& [reported, kept] : std::vector<std::pair<double, double>>{
           {0.7999999, 0.8}, {0.7, 0.7}, {1.04, 1.0}, {1.05, 1.1}, {1.5, 1.5}, {0.6, 0.7}, {1.7, 1.5}}) {
    EXPECT_DOUBLE_EQ(overlaySliderScale(reported), kept) << reported;
  }
  // Scales are compared with a small tolerance: a difference of 0.00005 counts as no move, one of
  // 0.0002 counts as a preview that has to be undone.
  EXPECT_FALSE(overlayPreviewToUndo(1.2, 1.2));
  EXPECT_FALSE(overlayPreviewToUndo(1.20005, 1.2));
  EXPECT_TRUE(overlayPreviewToUndo(0.9, 1.2));
  EXPECT_TRUE(overlayPreviewToUndo(1.2002, 1.2));
  EXPECT_EQ(percentText(overlaySliderScale(1.0) * 100), "%100");
  EXPECT_EQ(percentText(overlaySliderScale(0.7999999) * 100), "%80");
}

TEST(AppPageLines, CategoriesFolderAndPatch) {
  std::vector<std::string> ids;
  for (const AppSettingsCategory& category : kAppSettingsCategories) ids.push_back(category.id);
  // The whole list is compared, so both a missing category and a changed order fail here.
  EXPECT_EQ(ids, (std::vector<std::string>{"general", "appearance", "notifications", "gaming", "privacy", "support"}));
  // The key is built from the id, so changing a category's id also changes the key it is stored
  // under.
  EXPECT_EQ(categoryStorageKey("gaming"), "app-settings-gaming");
  EXPECT_EQ(downloadFolderText(std::nullopt), "Varsayılan: Downloads");
  EXPECT_EQ(downloadFolderText("/home/u/İndirilenler"), "/home/u/İndirilenler");
  EXPECT_EQ(runtimePatchText(""), "Etkin yama yok");
  EXPECT_EQ(runtimePatchText("patch-7"), "patch-7");
}

// ---- Notification rules

NotificationPreferences rulesFrom(const char* json) {
  // Keys absent from the text take their defaults, so "{}" stands for rules with everything on.
  // Text that is not valid JSON throws.
  return NotificationPreferences(nlohmann::ordered_json::parse(json));
}

TEST(NotificationRuleEdits, BuildTheWholeNewSetFromTheCurrentOne) {
  struct Case {
    const char* name;
    const char* before;
    // Takes the current rules as const and returns a new set, so an edit has no way to hand back
    // its result by changing the old one.
    std::function<NotificationPreferences(const NotificationPreferences&)> edit;
    const char* after;
  };
  // Channels and people differ in what an edit keeps. Switching off messages for c1 replaces its
  // whole rule, so its "calls" entry disappears while c2 is untouched; switching off calls for u1
  // leaves that person's "messages" entry in place.
  const std::vector<Case> cases = {
      {"global off", R"({})",
       [](const auto& r) { return withGlobalSwitch(r, GlobalNotificationSwitch::enabled, false); },
       R"({"enabled":false,"messages":true,"calls":true,"channels":{},"people":{}})"},
      {"calls off", R"({})", [](const auto& r) { return withGlobalSwitch(r, GlobalNotificationSwitch::calls, false); },
       R"({"enabled":true,"messages":true,"calls":false,"channels":{},"people":{}})"},
      {"channel without rule off", R"({})", [](const auto& r) { return withChannelMessages(r, "c1", false); },
       R"({"enabled":true,"messages":true,"calls":true,"channels":{"c1":{"messages":false}},"people":{}})"},
      {"channel back on keeps its rule", R"({"channels":{"c1":{"messages":false}}})",
       [](const auto& r) { return withChannelMessages(r, "c1", true); },
       R"({"enabled":true,"messages":true,"calls":true,"channels":{"c1":{"messages":true}},"people":{}})"},
      {"channel rule loses calls", R"({"channels":{"c1":{"messages":true,"calls":false},"c2":{"calls":false}}})",
       [](const auto& r) { return withChannelMessages(r, "c1", false); },
       R"({"enabled":true,"messages":true,"calls":true,"channels":{"c1":{"messages":false},"c2":{"calls":false}},"people":{}})"},
      {"person keeps the other kind", R"({"people":{"u1":{"messages":false}}})",
       [](const auto& r) { return withPersonSwitch(r, "u1", kNotifyCalls, false); },
       R"({"enabled":true,"messages":true,"calls":true,"channels":{},"people":{"u1":{"messages":false,"calls":false}}})"},
      {"new person rule", R"({})", [](const auto& r) { return withPersonSwitch(r, "u2", kNotifyMessages, false); },
       R"({"enabled":true,"messages":true,"calls":true,"channels":{},"people":{"u2":{"messages":false}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NotificationPreferences before = rulesFrom(c.before);
    const NotificationPreferences after = c.edit(before);
    // The expected text is parsed and written out again, so spacing does not matter. The ordered
    // JSON type keeps the keys in their given order, so their order does.
    EXPECT_EQ(after.toJson().dump(), nlohmann::ordered_json::parse(c.after).dump());
    EXPECT_EQ(before, rulesFrom(c.before)) << "the current rules are never changed";
  }
}

TEST(NotificationRuleEdits, RowsShowChannelsInOrderAndAcceptedFriendsOnly) {
  // c2 stands before c1, so rows sorted by id would fail the checks below.
  std::vector<ChannelInfo> channels(2);
  channels[0].id = "c2";
  channels[0].name = "genel";
  channels[1].id = "c1";
  channels[1].name = "oyun";
  std::vector<FriendInfo> friends(3);
  // One friend for each status. Only the accepted one may get a row, so pending and blocked
  // friends cannot be given rules on the page.
  friends[0] = {.userId = "u1", .name = "Ada", .status = "accepted"};
  friends[1] = {.userId = "u2", .name = "Bora", .status = "pending"};
  friends[2] = {.userId = "u3", .name = "Cem", .status = "blocked"};
  // Each entry switches off one thing only. What it does not mention counts as on: channel c2 has
  // no rule, and u1 has no value for messages.
  const NotificationPreferences rules =
      rulesFrom(R"({"channels":{"c1":{"messages":false}},"people":{"u1":{"calls":false}}})");
  const auto channelRows = channelSwitchRows(ChannelInfoList(channels), rules);
  ASSERT_EQ(channelRows.size(), 2u);
  EXPECT_EQ(channelRows[0], (ChannelSwitchRow{"c2", "genel", true}));
  EXPECT_EQ(channelRows[1], (ChannelSwitchRow{"c1", "oyun", false}));
  const auto people = personSwitchRows(FriendInfoList(friends), rules);
  ASSERT_EQ(people.size(), 1u);
  // The first flag is messages, on by default, and the second is calls, switched off by the rule.
  EXPECT_EQ(people[0], (PersonSwitchRow{"u1", "Ada", true, false}));
  // The rules still hold an entry for c1, but rows come from the channel list, so a rule without
  // its channel shows nothing.
  EXPECT_TRUE(channelSwitchRows(ChannelInfoList(), rules).empty());
}

}  // namespace
}  // namespace quatrima::settings
