#include "app/services/client/settings/settings_module.h"

#include <algorithm>

#include "app/platform/preference_store.h"

namespace quatrima {
namespace {

constexpr const char* kSoundStageVolumeKey = "quatrima_sound_stage_volume";
constexpr double kDefaultSoundStageVolume = 82.0;

}  // namespace

AudioSettings AudioSettings::defaults() {
  const QuatrimaState& state = *QuatrimaState::initial();
  AudioSettings result;
  result.inputDeviceId = state.inputDeviceId();
  result.outputDeviceId = state.outputDeviceId();
  result.noiseEngine = state.noiseEngine();
  result.voiceMode = state.voiceMode();
  result.pttKey = state.pttKey();
  result.muteKey = state.muteKey();
  result.deafenKey = state.deafenKey();
  result.windowToggleKey = state.windowToggleKey();
  result.tournamentTalkAKey = state.tournamentTalkAKey();
  result.tournamentTalkBKey = state.tournamentTalkBKey();
  result.tournamentTalkAllKey = state.tournamentTalkAllKey();
  result.micVolume = state.micVolume();
  result.voiceGateSensitivity = state.voiceGateSensitivity();
  result.autoNormalize = state.autoNormalize();
  result.invisible = state.invisible();
  result.showLastSeen = state.showLastSeen();
  result.overlayEnabled = state.overlayEnabled();
  result.overlayScale = state.overlayScale();
  result.startOnBoot = state.startOnBoot();
  result.desktopNotifications = state.desktopNotifications();
  result.appSounds = state.appSounds();
  result.musicControlsEnabled = state.musicControlsEnabled();
  result.voiceHealthEnabled = state.voiceHealthEnabled();
  result.remoteGameControlEnabled = state.remoteGameControlEnabled();
  return result;
}

qtk::Future<void> SettingsModule::prepareConnection() { return loadIntoState(); }

qtk::Future<void> SettingsModule::loadIntoState() {
  const ClientLifeToken life = context_.life();
  const AudioSettings settings = loadAudioSettings();
  const qtk::Future<std::optional<bool>> autostart = readStartOnBoot();
  const std::optional<bool> startOnBoot = co_await autostart;
  if (life->disposed) co_return;

  QuatrimaStateChanges changes;
  changes.userVolumes = loadUserVolumes();
  const platform::PreferenceStore* prefs = context_.preferences();
  const double soundStageVolume = prefs ? prefs->getDouble(kSoundStageVolumeKey).value_or(kDefaultSoundStageVolume)
                                        : kDefaultSoundStageVolume;
  changes.soundStageVolume = std::clamp(soundStageVolume, 0.0, 100.0);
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
  changes.overlayScale = settings.overlayScale;
  changes.startOnBoot = startOnBoot.value_or(settings.startOnBoot);
  changes.desktopNotifications = settings.desktopNotifications;
  changes.appSounds = settings.appSounds;
  changes.musicControlsEnabled = settings.musicControlsEnabled;
  changes.voiceHealthEnabled = settings.voiceHealthEnabled;
  changes.remoteGameControlEnabled = settings.remoteGameControlEnabled;
  context_.update(changes);

  installMediaDeviceMonitor();
}

void SettingsModule::dispose() {
  deviceChangeTimer_.cancel();
  if (mediaDeviceMonitorInstalled_) removeMediaDeviceMonitor();
  disposeAppSoundPlayers();
  stopMicTest();
}

void SettingsModule::addDiagnostics(DiagnosticFacts& facts) const { facts.windowsAudioPolicy = windowsAudioPolicy_; }

}  // namespace quatrima
