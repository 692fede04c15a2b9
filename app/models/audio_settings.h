// The user's audio devices, voice mode, shortcuts and app switches as one record, and the
// per-member playback volumes.
//
// Both are stored per installation as JSON text. The reader accepts any subset of keys and never
// fails: a key that is missing, null or of the wrong kind takes its default, numbers are clamped
// to their range, and a text that is not a JSON object reads as an empty record. The writer always
// writes all 24 keys in the order of the fields below.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quatrima {

struct AudioSettings {
  std::string inputDeviceId;   // empty: the system default
  std::string outputDeviceId;  // empty: the system default
  std::string noiseEngine = "webrtc";
  std::string voiceMode = "continuous";  // or "ptt"
  std::string pttKey = "F2";
  std::string muteKey = "F8";
  std::string deafenKey = "F10";
  std::string windowToggleKey = "CTRL+SHIFT+TAB";
  std::string tournamentTalkAKey = "F3";
  std::string tournamentTalkBKey = "F4";
  std::string tournamentTalkAllKey = "F5";
  double micVolume = 100;            // percent, 0..200
  double voiceGateSensitivity = 62;  // 1..100
  bool autoNormalize = true;
  bool invisible = false;
  bool showLastSeen = true;
  bool overlayEnabled = false;
  double overlayScale = 1.0;  // 0.7..1.5
  bool startOnBoot = false;
  bool desktopNotifications = true;
  bool appSounds = true;
  bool musicControlsEnabled = true;
  bool voiceHealthEnabled = false;
  bool remoteGameControlEnabled = false;

  // The record by the read rules; anything but an object gives the defaults.
  static AudioSettings fromJson(const nlohmann::json& record);
  // The stored preference value: a JSON object text. None, another kind of value, text that is
  // not JSON or JSON that is not an object give the defaults.
  static AudioSettings fromStored(const std::optional<nlohmann::json>& stored);

  // All 24 keys in their fixed order, values as held (the overlay scale normalised once more).
  nlohmann::ordered_json toJson() const;
  // The JSON text that is stored.
  std::string toStoredText() const;

  // The same settings as a save applies them: the noise engine and the seven shortcuts
  // normalised, the volumes and the overlay scale brought into range.
  AudioSettings normalized() const;

  bool operator==(const AudioSettings&) const = default;
};

// Trimmed, upper-cased (ASCII only, so a Turkish locale cannot turn "i" into "İ") and without
// any space: " ctrl + shift + tab " becomes "CTRL+SHIFT+TAB".
std::string normalizeShortcut(std::string_view text);

// The show/hide-window shortcut of a stored record: `windowToggleKey` when it holds text,
// else the older `windowToggleHotKeyJson` form (modifiers plus the Tab key's usage code), else
// "CTRL+SHIFT+TAB".
std::string readWindowToggleKey(const nlohmann::json& record);

// "off" stays "off"; every other value, none included, is "webrtc".
std::string normalizeNoiseEngine(const nlohmann::json& value);

// Per-member playback volumes, keyed by the member's user id or "client:" plus the connection id.
using UserVolumes = std::map<std::string, double>;

inline constexpr double kDefaultUserVolume = 100;

// Every value parsed from its text form (unparsable gives 100) and clamped to 0..200; a stored
// value that is not an object text gives an empty map.
UserVolumes readUserVolumes(const std::optional<nlohmann::json>& stored);
std::string userVolumesText(const UserVolumes& volumes);
double clampUserVolume(double volume);

// The sound stage's playback volume: 82 when none is stored, else clamped to 0..100.
double readSoundStageVolume(const std::optional<nlohmann::json>& stored);

}  // namespace quatrima
