/*
 * Reads, normalises and writes the audio settings record and the playback volumes. Stored text
 * goes through parseObjectText and then fromJson, which falls back to the defaults of a fresh
 * AudioSettings key by key. toJson and toStoredText lead back to text, and normalized applies the
 * shortcut and range rules to a record already in memory. The number readers share clampFinite, so
 * one rule covers values that are out of range or not finite. A new setting needs a line in both
 * fromJson and toJson to survive a save and reload.
 */
#include "app/models/audio_settings.h"

#include <algorithm>
#include <cmath>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/models/quatrima_state_fields.h"  // normalizeOverlayScale, shared with the state

namespace quatrima {
namespace {

using json_read::readFalseOnly;
using json_read::readText;
using json_read::readTrueOnly;

constexpr double kMaxMicVolume = 200;
constexpr double kMinGateSensitivity = 1;
constexpr double kMaxGateSensitivity = 100;
constexpr double kMaxUserVolume = 200;
constexpr double kDefaultSoundStageVolume = 82;
constexpr double kMaxSoundStageVolume = 100;
constexpr const char* kDefaultWindowToggleKey = "CTRL+SHIFT+TAB";
// The keyboard usage (page 7, usage 0x2B) of the Tab key in the older stored shortcut form.
constexpr std::int64_t kTabUsageCode = 458795;

// The finite test must come first: NaN compares false with both bounds, so std::clamp would hand
// it back. Infinity gives the fallback too, not the nearest bound.
double clampFinite(double value, double fallback, double low, double high) {
  return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// The number a stored value stands for, read from its text form so that 150 and "150" agree.
// Text that is no finite number gives `fallback`.
double numberFrom(const nlohmann::json* value, double fallback, double low, double high) {
  if (value == nullptr) return fallback;
  const std::optional<double> number = json_read::parseReal(json_read::textForm(*value));
  // For micVolume, "250" is clamped to 200, while "abc" has no number and gives the default 100.
  return number ? clampFinite(*number, fallback, low, high) : fallback;
}

double readNumber(const nlohmann::json& record, std::string_view key, double fallback, double low,
                  double high) {
  return numberFrom(json_read::firstPresent(record, {key}), fallback, low, high);
}

// Gives a value only for a string whose text parses to a JSON object, so callers may use object
// access on the result without testing it again.
std::optional<nlohmann::json> parseObjectText(const std::optional<nlohmann::json>& stored) {
  if (!stored || !stored->is_string()) return std::nullopt;
  std::optional<nlohmann::json> parsed = json_read::parseDepthLimited(stored->get_ref<const std::string&>());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// The modifiers and key of the older stored form, e.g.
// {"modifiers":["control","shift"],"key":{"usageCode":458795}}.
std::optional<std::string> legacyWindowToggleKey(const nlohmann::json& legacy) {
  if (!legacy.is_object()) return std::nullopt;
  const nlohmann::json* key = json_read::firstPresent(legacy, {"key"});
  if (key == nullptr || !key->is_object()) return std::nullopt;
  const nlohmann::json* usage = json_read::firstPresent(*key, {"usageCode"});
  // The integer test comes before get so that a usage code of another kind is refused rather than
  // converted. Keys other than Tab give nothing, and the caller then takes the default shortcut.
  if (usage == nullptr || !usage->is_number_integer() || usage->get<std::int64_t>() != kTabUsageCode) {
    return std::nullopt;
  }
  const nlohmann::json* modifiers = json_read::firstPresent(legacy, {"modifiers"});
  // Missing modifiers are accepted and give plain "TAB"; modifiers that are present but not a list
  // reject the whole shortcut.
  if (modifiers != nullptr && !modifiers->is_array()) return std::nullopt;
  std::string result;
  // A named array of the same const type lets the conditional below yield a reference to either
  // list, without copying, that stays valid through the loop.
  const nlohmann::json noModifiers = nlohmann::json::array();
  for (const nlohmann::json& modifier : modifiers ? *modifiers : noModifiers) {
    std::string name = asciiUpper(json_read::textForm(modifier));
    if (name == "CONTROL") name = "CTRL";
    // Unknown names are skipped, and the stored order is kept. With ["control","shift"] the result
    // grows from "CTRL+" to "CTRL+SHIFT+", and the return adds "TAB".
    if (name != "CTRL" && name != "SHIFT" && name != "ALT" && name != "WIN") continue;
    result += name + "+";
  }
  return result + "TAB";
}

}  // namespace

std::string normalizeShortcut(std::string_view text) {
  std::string result;
  for (const char c : asciiUpper(trimWhitespace(text))) {
    // Only the space character is removed inside the text; other whitespace is trimmed at the ends
    // alone.
    if (c != ' ') result += c;
  }
  return result;
}

std::string readWindowToggleKey(const nlohmann::json& record) {
  // The trimmed text is copied into a string because a view into the temporary from readText would
  // dangle after this statement.
  const std::string current(trimWhitespace(readText(record, {"windowToggleKey"})));
  if (!current.empty()) return normalizeShortcut(current);
  const std::string legacyText(trimWhitespace(readText(record, {"windowToggleHotKeyJson"})));
  // Each failure on the older form, whether blank text, unreadable JSON or a key other than Tab,
  // ends in the same default.
  if (legacyText.empty()) return kDefaultWindowToggleKey;
  const std::optional<nlohmann::json> legacy = json_read::parseDepthLimited(legacyText);
  if (!legacy) return kDefaultWindowToggleKey;
  return legacyWindowToggleKey(*legacy).value_or(kDefaultWindowToggleKey);
}

std::string normalizeNoiseEngine(const nlohmann::json& value) {
  // The match is exact and case-sensitive, so "OFF" becomes "webrtc".
  return value.is_string() && value.get_ref<const std::string&>() == "off" ? "off" : "webrtc";
}

AudioSettings AudioSettings::fromJson(const nlohmann::json& given) {
  // The later record.value calls throw on anything but an object, so the input goes through
  // asObject first.
  const nlohmann::json& record = json_read::asObject(given);
  const AudioSettings defaults;
  AudioSettings settings;
  settings.inputDeviceId = readText(record, {"inputDeviceId"}, defaults.inputDeviceId);
  settings.outputDeviceId = readText(record, {"outputDeviceId"}, defaults.outputDeviceId);
  settings.noiseEngine = normalizeNoiseEngine(record.value("noiseEngine", nlohmann::json()));
  settings.voiceMode = readText(record, {"voiceMode"}, defaults.voiceMode);
  // These three keys are taken as read; normalized() is what brings them to the common shortcut
  // form.
  settings.pttKey = readText(record, {"pttKey"}, defaults.pttKey);
  settings.muteKey = readText(record, {"muteKey"}, defaults.muteKey);
  settings.deafenKey = readText(record, {"deafenKey"}, defaults.deafenKey);
  settings.windowToggleKey = readWindowToggleKey(record);
  settings.tournamentTalkAKey = normalizeShortcut(readText(record, {"tournamentTalkAKey"}, defaults.tournamentTalkAKey));
  settings.tournamentTalkBKey = normalizeShortcut(readText(record, {"tournamentTalkBKey"}, defaults.tournamentTalkBKey));
  settings.tournamentTalkAllKey =
      normalizeShortcut(readText(record, {"tournamentTalkAllKey"}, defaults.tournamentTalkAllKey));
  settings.micVolume = readNumber(record, "micVolume", defaults.micVolume, 0, kMaxMicVolume);
  settings.voiceGateSensitivity = readNumber(record, "voiceGateSensitivity", defaults.voiceGateSensitivity,
                                             kMinGateSensitivity, kMaxGateSensitivity);
  // Switches that are on by default use readFalseOnly and those that are off by default use
  // readTrueOnly, so a missing key gives the field's own default. A new switch needs the reader
  // that matches its default.
  settings.autoNormalize = readFalseOnly(record, {"autoNormalize"});
  settings.invisible = readTrueOnly(record, {"invisible"});
  settings.showLastSeen = readFalseOnly(record, {"showLastSeen"});
  settings.overlayEnabled = readTrueOnly(record, {"overlayEnabled"});
  settings.overlayScale = normalizeOverlayScale(record.value("overlayScale", nlohmann::json()));
  settings.startOnBoot = readTrueOnly(record, {"startOnBoot"});
  settings.desktopNotifications = readFalseOnly(record, {"desktopNotifications"});
  settings.appSounds = readFalseOnly(record, {"appSounds"});
  settings.musicControlsEnabled = readFalseOnly(record, {"musicControlsEnabled"});
  settings.voiceHealthEnabled = readTrueOnly(record, {"voiceHealthEnabled"});
  settings.remoteGameControlEnabled = readTrueOnly(record, {"remoteGameControlEnabled"});
  return settings;
}

AudioSettings AudioSettings::fromStored(const std::optional<nlohmann::json>& stored) {
  // An unusable stored value becomes an empty object, which makes fromJson fill in each default.
  return fromJson(parseObjectText(stored).value_or(nlohmann::json::object()));
}

nlohmann::ordered_json AudioSettings::toJson() const {
  // The ordered JSON type keeps the keys in the order listed here; the plain type would sort them
  // by name.
  return {
      {"inputDeviceId", inputDeviceId},
      {"outputDeviceId", outputDeviceId},
      {"noiseEngine", noiseEngine},
      {"voiceMode", voiceMode},
      {"pttKey", pttKey},
      {"muteKey", muteKey},
      {"deafenKey", deafenKey},
      {"windowToggleKey", windowToggleKey},
      {"tournamentTalkAKey", tournamentTalkAKey},
      {"tournamentTalkBKey", tournamentTalkBKey},
      {"tournamentTalkAllKey", tournamentTalkAllKey},
      {"micVolume", micVolume},
      {"voiceGateSensitivity", voiceGateSensitivity},
      {"autoNormalize", autoNormalize},
      {"invisible", invisible},
      {"showLastSeen", showLastSeen},
      {"overlayEnabled", overlayEnabled},
      {"overlayScale", normalizeOverlayScale(overlayScale)},
      {"startOnBoot", startOnBoot},
      {"desktopNotifications", desktopNotifications},
      {"appSounds", appSounds},
      {"musicControlsEnabled", musicControlsEnabled},
      {"voiceHealthEnabled", voiceHealthEnabled},
      {"remoteGameControlEnabled", remoteGameControlEnabled},
  };
}

std::string AudioSettings::toStoredText() const {
  // The dump is compact and leaves non-ASCII characters unescaped. The replace handler swaps
  // invalid UTF-8 for the replacement character, where the default handler would throw and the
  // save would fail.
  return toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AudioSettings AudioSettings::normalized() const {
  // Starting from a copy carries over the fields that have no rule below, such as the device ids
  // and switches.
  AudioSettings result = *this;
  result.noiseEngine = normalizeNoiseEngine(noiseEngine);
  for (std::string* shortcut : {&result.pttKey, &result.muteKey, &result.deafenKey, &result.windowToggleKey,
                                &result.tournamentTalkAKey, &result.tournamentTalkBKey, &result.tournamentTalkAllKey}) {
    *shortcut = normalizeShortcut(*shortcut);
  }
  const AudioSettings defaults;
  // A volume of 250 becomes 200, -5 becomes 0 and NaN becomes the default 100.
  result.micVolume = clampFinite(micVolume, defaults.micVolume, 0, kMaxMicVolume);
  result.voiceGateSensitivity =
      clampFinite(voiceGateSensitivity, defaults.voiceGateSensitivity, kMinGateSensitivity, kMaxGateSensitivity);
  result.overlayScale = normalizeOverlayScale(overlayScale);
  return result;
}

double clampUserVolume(double volume) {
  return clampFinite(volume, kDefaultUserVolume, 0, kMaxUserVolume);
}

UserVolumes readUserVolumes(const std::optional<nlohmann::json>& stored) {
  UserVolumes volumes;
  const std::optional<nlohmann::json> record = parseObjectText(stored);
  if (!record) return volumes;
  for (const auto& [key, value] : record->items()) {
    // A stored {"u1":"150","u2":"x","u3":900} reads as 150, 100 and 200. A bad value costs only
    // its own entry its volume, not the whole map.
    volumes[key] = numberFrom(&value, kDefaultUserVolume, 0, kMaxUserVolume);
  }
  return volumes;
}

std::string userVolumesText(const UserVolumes& volumes) {
  // Volumes are written as held, without clamping; readUserVolumes applies the range when they are
  // loaded.
  return nlohmann::json(volumes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

double readSoundStageVolume(const std::optional<nlohmann::json>& stored) {
  // Unlike the other volumes, this one must be stored as a JSON number: the text "50" gives 82.
  if (!stored || !stored->is_number()) return kDefaultSoundStageVolume;
  return clampFinite(stored->get<double>(), kDefaultSoundStageVolume, 0, kMaxSoundStageVolume);
}

}  // namespace quatrima
