/*
 * Copies the settings field by field between the client's state and the AudioSettings record, in
 * both directions. Saving reads the state through audioSettingsOf, and applying a set goes through
 * audioSettingsChanges, which loadedAudioStateChanges extends for the start of a connection. The
 * two field lists must stay in step: a setting added to one belongs in the other too.
 */
#include "app/services/audio/audio_settings_state.h"

namespace quatrima {

// Starts from a default record, so a field left out here would be saved with its default and
// replace the user's stored choice.
AudioSettings audioSettingsOf(const QuatrimaState& state) {
  AudioSettings settings;
  settings.inputDeviceId = state.inputDeviceId();
  settings.outputDeviceId = state.outputDeviceId();
  settings.noiseEngine = state.noiseEngine();
  settings.voiceMode = state.voiceMode();
  settings.pttKey = state.pttKey();
  settings.muteKey = state.muteKey();
  settings.deafenKey = state.deafenKey();
  settings.windowToggleKey = state.windowToggleKey();
  settings.tournamentTalkAKey = state.tournamentTalkAKey();
  settings.tournamentTalkBKey = state.tournamentTalkBKey();
  settings.tournamentTalkAllKey = state.tournamentTalkAllKey();
  settings.micVolume = state.micVolume();
  settings.voiceGateSensitivity = state.voiceGateSensitivity();
  settings.autoNormalize = state.autoNormalize();
  settings.invisible = state.invisible();
  // This is the state's own value, not the signed-in user's, which can differ until a save sets
  // both.
  settings.showLastSeen = state.showLastSeen();
  settings.overlayEnabled = state.overlayEnabled();
  settings.overlayScale = state.overlayScale();
  settings.startOnBoot = state.startOnBoot();
  settings.desktopNotifications = state.desktopNotifications();
  settings.appSounds = state.appSounds();
  settings.musicControlsEnabled = state.musicControlsEnabled();
  settings.voiceHealthEnabled = state.voiceHealthEnabled();
  settings.remoteGameControlEnabled = state.remoteGameControlEnabled();
  return settings;
}

// Builds the changes without touching the state; nothing takes effect until the caller passes them
// to updateState.
QuatrimaStateChanges audioSettingsChanges(const AudioSettings& settings) {
  QuatrimaStateChanges changes;
  changes.inputDeviceId = settings.inputDeviceId;
  changes.outputDeviceId = settings.outputDeviceId;
  changes.noiseEngine = settings.noiseEngine;
  changes.voiceMode = settings.voiceMode;
  changes.pttKey = settings.pttKey;
  changes.muteKey = settings.muteKey;
  changes.deafenKey = settings.deafenKey;
  changes.windowToggleKey = settings.windowToggleKey;
  changes.tournamentTalkAKey = settings.tournamentTalkAKey;
  changes.tournamentTalkBKey = settings.tournamentTalkBKey;
  changes.tournamentTalkAllKey = settings.tournamentTalkAllKey;
  changes.micVolume = settings.micVolume;
  changes.voiceGateSensitivity = settings.voiceGateSensitivity;
  changes.autoNormalize = settings.autoNormalize;
  changes.invisible = settings.invisible;
  changes.showLastSeen = settings.showLastSeen;
  changes.overlayEnabled = settings.overlayEnabled;
  // The scale is wrapped as a JSON value here, as setOverlayScale also does for this field.
  changes.overlayScale = nlohmann::json(settings.overlayScale);
  changes.startOnBoot = settings.startOnBoot;
  changes.desktopNotifications = settings.desktopNotifications;
  changes.appSounds = settings.appSounds;
  changes.musicControlsEnabled = settings.musicControlsEnabled;
  changes.voiceHealthEnabled = settings.voiceHealthEnabled;
  changes.remoteGameControlEnabled = settings.remoteGameControlEnabled;
  return changes;
}

QuatrimaStateChanges loadedAudioStateChanges(const AudioSettings& settings, std::optional<bool> startOnBoot,
                                             const UserVolumes& userVolumes, double soundStageVolume) {
  QuatrimaStateChanges changes = audioSettingsChanges(settings);
  // Must follow audioSettingsChanges, which has just filled in the stored value. With a stored
  // true and no answer about the autostart entry, the result is false.
  changes.startOnBoot = startOnBoot.value_or(false);
  changes.userVolumes = userVolumeMapOf(userVolumes);
  changes.soundStageVolume = soundStageVolume;
  return changes;
}

// Copies the key and volume pairs into the state's map type as they are, without clamping; no
// stored volumes give an empty map.
UserVolumeMap userVolumeMapOf(const UserVolumes& volumes) {
  return UserVolumeMap(std::vector<UserVolumeMap::Entry>(volumes.begin(), volumes.end()));
}

}  // namespace quatrima
