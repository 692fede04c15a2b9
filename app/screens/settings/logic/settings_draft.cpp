/*
 * Copies the client's state field by field into a plain settings record, so that edits in the
 * dialog do not touch the state. Calibration works on such a copy and changes two of its values.
 */
#include "app/screens/settings/logic/settings_draft.h"

#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {

SettingsDraft draftFromState(const QuatrimaState& state, bool shareAppActivity) {
  AudioSettings s;
  s.inputDeviceId = state.inputDeviceId();
  s.outputDeviceId = state.outputDeviceId();
  s.noiseEngine = normalizeNoiseEngine(state.noiseEngine());
  s.voiceMode = state.voiceMode();
  s.pttKey = state.pttKey();
  s.muteKey = state.muteKey();
  s.deafenKey = state.deafenKey();
  s.windowToggleKey = state.windowToggleKey();
  s.tournamentTalkAKey = state.tournamentTalkAKey();
  s.tournamentTalkBKey = state.tournamentTalkBKey();
  s.tournamentTalkAllKey = state.tournamentTalkAllKey();
  s.micVolume = state.micVolume();
  s.voiceGateSensitivity = state.voiceGateSensitivity();
  s.autoNormalize = state.autoNormalize();
  s.invisible = state.invisible();
  // A known user's own value wins over the state's: with the user at false and the state at true
  // the draft starts at false.
  s.showLastSeen = state.user() ? state.user()->showLastSeen : state.showLastSeen();
  s.overlayEnabled = state.overlayEnabled();
  s.overlayScale = normalizeOverlayScale(state.overlayScale());
  s.startOnBoot = state.startOnBoot();
  s.desktopNotifications = state.desktopNotifications();
  s.appSounds = state.appSounds();
  s.musicControlsEnabled = state.musicControlsEnabled();
  s.voiceHealthEnabled = state.voiceHealthEnabled();
  s.remoteGameControlEnabled = state.remoteGameControlEnabled();
  return {std::move(s), shareAppActivity};
}

std::string calibrateMicrophone(AudioSettings& settings) {
  // kCalibrationApplied names both values (%62 and WebRTC), so that text has to change with them.
  // Microphone volume and automatic levelling stay as they were.
  settings.voiceGateSensitivity = 62;
  settings.noiseEngine = "webrtc";
  return text::kCalibrationApplied;
}

}  // namespace quatrima::settings
