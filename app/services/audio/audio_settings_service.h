// The persisted audio and app settings: reading the stored records when a connection starts,
// saving a whole new set from the settings dialog, and the small setters for the overlay and
// per-member volumes.
//
// Records, per installation (not per account):
//   "quatrima_audio_settings"      the 24 settings as one JSON object text (AudioSettings)
//   "quatrima_user_volumes"        member key -> playback volume 0..200, as JSON object text
//   "quatrima_sound_stage_volume"  the sound stage's volume 0..100 (written by the sound stage)
#pragma once

#include <optional>
#include <string>

#include "app/models/audio_settings.h"
#include "app/services/audio/audio_settings_host.h"
#include "app/services/audio/mic_test.h"
#include "toolkit/async/future.h"

namespace quatrima {

inline constexpr const char* kAudioSettingsKey = "quatrima_audio_settings";
inline constexpr const char* kUserVolumesKey = "quatrima_user_volumes";
inline constexpr const char* kSoundStageVolumeKey = "quatrima_sound_stage_volume";

class AudioSettingsService {
 public:
  AudioSettingsService(AudioSettingsHost& host, MicTest& micTest);
  ~AudioSettingsService();
  AudioSettingsService(const AudioSettingsService&) = delete;
  AudioSettingsService& operator=(const AudioSettingsService&) = delete;

  // The stored records by their read rules; defaults while no preference store is held.
  AudioSettings _loadAudioSettings() const;
  UserVolumes _loadUserVolumes() const;
  double _loadSoundStageVolume() const;

  // Writes the 24 settings the state holds now; opens the store when none is held yet. Fails
  // when the store cannot write.
  qtk::Future<void> _saveAudioSettings();

  // Applies and stores a whole new set, in this order: stops a running microphone test;
  // normalises the values; puts them into the state (and the signed-in user's last-seen
  // setting); re-registers the shortcuts; stores the record; announces whether remote game
  // commands are accepted; writes or removes the autostart entry; routes playback to the chosen
  // output; sends the presence when appear-offline or last-seen changed; replaces a live
  // capture's track; notifies. A failing step fails the future (the dialog reports it).
  qtk::Future<void> saveAudioSettings(AudioSettings settings);

  // Sets the overlay switch; stores the settings unless `persist` is false; notifies.
  qtk::Future<void> setOverlayEnabled(bool enabled, bool persist = true);
  // Keeps a normalised scale when it differs noticeably; not stored until the next save.
  qtk::Future<void> setOverlayScale(double scale);

  // 100 for a member without a stored volume.
  double userVolume(const std::string& key) const;
  // Stores the volume (clamped to 0..200) in the state and the record, applies it to that
  // member's playback at once and notifies.
  void setUserVolume(const std::string& key, double volume);
  // Nothing when no preference store is held.
  qtk::Future<void> _saveUserVolumes(const UserVolumes& volumes);

  void dispose() { *alive_ = false; }

 private:
  qtk::Future<void> runSave(AudioSettings settings);

  AudioSettingsHost& host_;
  MicTest& micTest_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
