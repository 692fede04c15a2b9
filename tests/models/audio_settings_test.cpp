/*
 * Checks how audio settings are read from a stored JSON record and written back. A table of key,
 * stored value and expected value drives one parameterised test, which puts at most that single
 * key into a record and looks it up in the written result. The plain tests cover the rest: key
 * order, unreadable records, the older shortcut form and normalising before a save. The per-user
 * volumes and the sound stage volume have readers of their own and come last.
 */
#include "app/models/audio_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quatrima {
namespace {

using nlohmann::json;

// One stored key: what the record holds (absent when `stored` is nullopt) and what it reads as.
struct ReadCase {
  std::string key;
  // A stored JSON null is a value and differs from nullopt: nullptr puts the key into the record
  // with null, while std::nullopt leaves the key out.
  std::optional<json> stored;
  json expected;
};

// GoogleTest finds this by argument-dependent lookup to print a case. dump() keeps the quotes of a
// text, so "7" and 7 stay apart.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.key << " = " << (c.stored ? c.stored->dump() : "(missing)");
}

class AudioSettingsReadRule : public testing::TestWithParam<ReadCase> {};

// Runs fromJson and toJson together, so both have to handle the key. On a mutable json, [] adds
// null for a key that isn't there; no case expects null, so a key the writer left out fails.
TEST_P(AudioSettingsReadRule, ReadsTheStoredValueByItsRule) {
  const ReadCase& c = GetParam();
  json record = json::object();
  if (c.stored) record[c.key] = *c.stored;
  EXPECT_EQ(json(AudioSettings::fromJson(record).toJson())[c.key], c.expected);
}

// The numbers pin each range from both sides: micVolume 350 reads as 200 and -5 as 0,
// voiceGateSensitivity 0 as 1 and "101" as 100, overlayScale 2 as 1.5 and 0.1 as 0.7. Flags look
// at the JSON type too: the text "false" leaves autoNormalize on, and 1 leaves overlayEnabled off.
INSTANTIATE_TEST_SUITE_P(
    AllKeys, AudioSettingsReadRule,
    testing::Values(
        // Texts: the value's text form; missing or null gives the default.
        ReadCase{"inputDeviceId", std::nullopt, ""}, ReadCase{"inputDeviceId", "alsa_input.usb", "alsa_input.usb"},
        ReadCase{"outputDeviceId", 7, "7"}, ReadCase{"outputDeviceId", nullptr, ""},
        ReadCase{"voiceMode", std::nullopt, "continuous"}, ReadCase{"voiceMode", "ptt", "ptt"},
        // Shortcuts kept as stored ...
        ReadCase{"pttKey", std::nullopt, "F2"}, ReadCase{"pttKey", " ctrl + a ", " ctrl + a "},
        ReadCase{"muteKey", std::nullopt, "F8"}, ReadCase{"muteKey", true, "true"},
        ReadCase{"deafenKey", std::nullopt, "F10"},
        // ... and the tournament keys normalised.
        ReadCase{"tournamentTalkAKey", std::nullopt, "F3"}, ReadCase{"tournamentTalkAKey", " f 6 ", "F6"},
        ReadCase{"tournamentTalkBKey", std::nullopt, "F4"}, ReadCase{"tournamentTalkBKey", "alt+i", "ALT+I"},
        ReadCase{"tournamentTalkAllKey", std::nullopt, "F5"},
        ReadCase{"windowToggleKey", std::nullopt, "CTRL+SHIFT+TAB"},
        ReadCase{"windowToggleKey", " alt + tab ", "ALT+TAB"}, ReadCase{"windowToggleKey", "   ", "CTRL+SHIFT+TAB"},
        // Noise engine: only "off" survives.
        ReadCase{"noiseEngine", std::nullopt, "webrtc"}, ReadCase{"noiseEngine", "strong", "webrtc"},
        ReadCase{"noiseEngine", "off", "off"}, ReadCase{"noiseEngine", "OFF", "webrtc"},
        // Numbers: parsed from their text form, clamped, unparsable gives the default.
        ReadCase{"micVolume", std::nullopt, 100.0}, ReadCase{"micVolume", "150", 150.0},
        ReadCase{"micVolume", "laut", 100.0}, ReadCase{"micVolume", 350, 200.0}, ReadCase{"micVolume", -5, 0.0},
        ReadCase{"micVolume", 12.5, 12.5}, ReadCase{"micVolume", "nan", 100.0}, ReadCase{"micVolume", true, 100.0},
        ReadCase{"voiceGateSensitivity", std::nullopt, 62.0}, ReadCase{"voiceGateSensitivity", 0, 1.0},
        ReadCase{"voiceGateSensitivity", "101", 100.0}, ReadCase{"voiceGateSensitivity", "x", 62.0},
        ReadCase{"overlayScale", std::nullopt, 1.0}, ReadCase{"overlayScale", "1.25", 1.25},
        ReadCase{"overlayScale", 2, 1.5}, ReadCase{"overlayScale", 0.1, 0.7}, ReadCase{"overlayScale", "big", 1.0},
        // Flags that are on unless stored false.
        ReadCase{"autoNormalize", std::nullopt, true}, ReadCase{"autoNormalize", false, false},
        ReadCase{"autoNormalize", "false", true}, ReadCase{"showLastSeen", 0, true},
        ReadCase{"showLastSeen", false, false}, ReadCase{"desktopNotifications", false, false},
        ReadCase{"desktopNotifications", std::nullopt, true}, ReadCase{"appSounds", false, false},
        ReadCase{"appSounds", nullptr, true}, ReadCase{"musicControlsEnabled", false, false},
        ReadCase{"musicControlsEnabled", std::nullopt, true},
        // Flags that are off unless stored true.
        ReadCase{"invisible", std::nullopt, false}, ReadCase{"invisible", true, true},
        ReadCase{"invisible", "true", false}, ReadCase{"overlayEnabled", true, true},
        ReadCase{"overlayEnabled", 1, false}, ReadCase{"startOnBoot", true, true},
        ReadCase{"startOnBoot", std::nullopt, false}, ReadCase{"voiceHealthEnabled", true, true},
        ReadCase{"voiceHealthEnabled", "yes", false}, ReadCase{"remoteGameControlEnabled", true, true},
        ReadCase{"remoteGameControlEnabled", std::nullopt, false}));

TEST(AudioSettingsTest, TheWriterWritesAll24KeysInTheirOrderAndReadsBackTheSame) {
  AudioSettings settings;
  settings.inputDeviceId = "mic-1";
  settings.micVolume = 150;
  settings.invisible = true;
  settings.overlayScale = 1.2;
  const json written = json::parse(settings.toStoredText());
  std::vector<std::string> keys;
  // The plain json type sorts its keys, so the order in the text can only be seen through
  // ordered_json.
  const nlohmann::ordered_json inOrder = nlohmann::ordered_json::parse(settings.toStoredText());
  for (const auto& [key, value] : inOrder.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "inputDeviceId", "outputDeviceId", "noiseEngine", "voiceMode", "pttKey", "muteKey",
                      "deafenKey", "windowToggleKey", "tournamentTalkAKey", "tournamentTalkBKey",
                      "tournamentTalkAllKey", "micVolume", "voiceGateSensitivity", "autoNormalize", "invisible",
                      "showLastSeen", "overlayEnabled", "overlayScale", "startOnBoot", "desktopNotifications",
                      "appSounds", "musicControlsEnabled", "voiceHealthEnabled", "remoteGameControlEnabled"}));
  // 150 is a whole number, yet the text has to carry it as a real one, such as 150.0.
  EXPECT_TRUE(written["micVolume"].is_number_float());
  EXPECT_EQ(AudioSettings::fromStored(json(settings.toStoredText())), settings);
}

TEST(AudioSettingsTest, AnUnreadableStoredRecordGivesEveryDefault) {
  // A stored text nesting past the one reader's depth limit is refused like text that is no JSON.
  const std::string tooDeep = R"({"micVolume":5,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // A record is refused as a whole: the two inputs with micVolume 5 would show 5 instead of the
  // default 100 if a part were kept. The plain object is refused too, because fromStored expects a
  // JSON string that holds the record as text.
  for (const std::optional<json>& stored :
       {std::optional<json>(), std::optional<json>("{not json"), std::optional<json>("[1,2]"),
        std::optional<json>("\"text\""), std::optional<json>(json{{"micVolume", 5}}), std::optional<json>(tooDeep)}) {
    EXPECT_EQ(AudioSettings::fromStored(stored), AudioSettings{}) << (stored ? stored->dump().substr(0, 80) : "none");
  }
}

TEST(AudioSettingsTest, TheOlderWindowShortcutFormIsReadWhenTheNewKeyIsMissing) {
  // The older value is JSON text inside the record, so it is dumped before it is stored and the
  // reader has to parse it a second time.
  const auto legacy = [](json value) { return json{{"windowToggleHotKeyJson", value.dump()}}; };
  const json tab = {{"usageCode", 458795}};
  // Modifier names match in either case, as "control" and "Control" show, and "meta" is dropped
  // while the rest still counts. Missing modifiers give plain TAB, but modifiers that are no list,
  // a missing key or the other usage code turn the whole form down in favour of the default.
  const struct {
    json record;
    std::string expected;
  } cases[] = {
      {legacy({{"modifiers", {"control", "shift"}}, {"key", tab}}), "CTRL+SHIFT+TAB"},
      {legacy({{"modifiers", {"meta", "alt"}}, {"key", tab}}), "ALT+TAB"},
      {legacy({{"modifiers", {"win", "Control"}}, {"key", tab}}), "WIN+CTRL+TAB"},
      {legacy({{"key", tab}}), "TAB"},
      {legacy({{"modifiers", {"alt"}}, {"key", {{"usageCode", 458756}}}}), "CTRL+SHIFT+TAB"},
      {legacy({{"modifiers", {"alt"}}}), "CTRL+SHIFT+TAB"},
      {legacy({{"modifiers", "alt"}, {"key", tab}}), "CTRL+SHIFT+TAB"},
      {json{{"windowToggleHotKeyJson", "{broken"}}, "CTRL+SHIFT+TAB"},
      {json{{"windowToggleHotKeyJson", "  "}}, "CTRL+SHIFT+TAB"},
      // A modifier nesting past the reader's depth limit: the whole older form is refused.
      {json{{"windowToggleHotKeyJson", R"({"key":{"usageCode":458795},"modifiers":["alt",)" +
                                           std::string(100000, '[') + std::string(100000, ']') + "]}"}},
       "CTRL+SHIFT+TAB"},
      // The newer key wins over the older one.
      {json{{"windowToggleKey", "f9"}, {"windowToggleHotKeyJson", json({{"key", tab}}).dump()}}, "F9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readWindowToggleKey(c.record), c.expected) << c.record.dump();
    EXPECT_EQ(AudioSettings::fromJson(c.record).windowToggleKey, c.expected);
  }
  // The older key is read, never written.
  EXPECT_FALSE(json(AudioSettings{}.toJson()).contains("windowToggleHotKeyJson"));
}

TEST(AudioSettingsTest, ShortcutsAreTrimmedUpperCasedAndLoseEverySpace) {
  // Blanks inside the text go as well as those around it, while "ü" isn't upper-cased. An empty
  // text stays empty here; falling back to a default is left to the record reader.
  const std::pair<std::string, std::string> cases[] = {
      {" ctrl + shift + tab ", "CTRL+SHIFT+TAB"}, {"f2", "F2"}, {"\talt+i\n", "ALT+I"}, {"", ""}, {"ü", "ü"}};
  for (const auto& [given, expected] : cases) EXPECT_EQ(normalizeShortcut(given), expected) << given;
}

// Stricter than reading for pttKey: fromJson keeps " ctrl + a " as stored, while normalized()
// turns " ctrl + x " into CTRL+X. Numbers past a limit end on it: 999 on 200, 0 on 1, 3 on 1.5.
TEST(AudioSettingsTest, NormalizingForASaveBringsEveryValueIntoRange) {
  AudioSettings given;
  given.noiseEngine = "strong";
  given.pttKey = " ctrl + x ";
  given.tournamentTalkAllKey = "f 5";
  given.micVolume = 999;
  given.voiceGateSensitivity = 0;
  given.overlayScale = 3;
  const AudioSettings normalized = given.normalized();
  EXPECT_EQ(normalized.noiseEngine, "webrtc");
  EXPECT_EQ(normalized.pttKey, "CTRL+X");
  EXPECT_EQ(normalized.tournamentTalkAllKey, "F5");
  EXPECT_EQ(normalized.micVolume, 200);
  EXPECT_EQ(normalized.voiceGateSensitivity, 1);
  EXPECT_EQ(normalized.overlayScale, 1.5);
}

TEST(AudioSettingsTest, UserVolumesAreReadPerKeyAndClamped) {
  // The record is one JSON text that maps user keys to volumes from 0 to 200. A bad entry keeps
  // its key and gets 100 instead of dropping out, as u4 and u5 show.
  const UserVolumes volumes =
      readUserVolumes(json(R"({"u1":150,"client:abc":"80","u2":350,"u3":-1,"u4":"loud","u5":null})"));
  EXPECT_EQ(volumes, (UserVolumes{{"u1", 150}, {"client:abc", 80}, {"u2", 200}, {"u3", 0}, {"u4", 100}, {"u5", 100}}));
  EXPECT_EQ(readUserVolumes(json("{broken")), UserVolumes{});
  EXPECT_EQ(readUserVolumes(std::nullopt), UserVolumes{});
  EXPECT_EQ(readUserVolumes(json(userVolumesText(volumes))), volumes);
}

TEST(AudioSettingsTest, TheSoundStageVolumeDefaultsTo82AndStaysWithin0To100) {
  // Unlike micVolume, a number stored as text isn't parsed, so "50" gives the default 82.
  // Fractions within the range are kept.
  EXPECT_EQ(readSoundStageVolume(std::nullopt), 82);
  EXPECT_EQ(readSoundStageVolume(json("50")), 82);
  EXPECT_EQ(readSoundStageVolume(json(140.5)), 100);
  EXPECT_EQ(readSoundStageVolume(json(-3)), 0);
  EXPECT_EQ(readSoundStageVolume(json(55.5)), 55.5);
}

}  // namespace
}  // namespace quatrima
