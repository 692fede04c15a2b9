/*
 * Builds the settings record as a JSON object from the values of the initial QuatrimaState, so the
 * defaults are defined there and not repeated here. Nothing stored and nothing from the client is
 * read, so a value the user changed does not show up in the result.
 */
#include "app/services/parts/quatrima_client_settings.h"

#include "app/services/quatrima_state.h"

namespace quatrima {

nlohmann::json QuatrimaClientSettings::_loadAudioSettings() const {
  const QuatrimaState& defaults = *QuatrimaState::initial();
  // The braces become a JSON object only because each entry is a pair starting with a string; one
  // entry with a third element would turn the whole result into an array.
  return {
      {"inputDeviceId", defaults.inputDeviceId()},
      {"outputDeviceId", defaults.outputDeviceId()},
      {"noiseEngine", defaults.noiseEngine()},
      {"voiceMode", defaults.voiceMode()},
      {"pttKey", defaults.pttKey()},
      {"muteKey", defaults.muteKey()},
      {"deafenKey", defaults.deafenKey()},
      {"windowToggleKey", defaults.windowToggleKey()},
      {"tournamentTalkAKey", defaults.tournamentTalkAKey()},
      {"tournamentTalkBKey", defaults.tournamentTalkBKey()},
      {"tournamentTalkAllKey", defaults.tournamentTalkAllKey()},
      {"micVolume", defaults.micVolume()},
      {"voiceGateSensitivity", defaults.voiceGateSensitivity()},
      {"autoNormalize", defaults.autoNormalize()},
      {"invisible", defaults.invisible()},
      {"showLastSeen", defaults.showLastSeen()},
      {"overlayEnabled", defaults.overlayEnabled()},
      {"overlayScale", defaults.overlayScale()},
      {"startOnBoot", defaults.startOnBoot()},
      {"desktopNotifications", defaults.desktopNotifications()},
      {"appSounds", defaults.appSounds()},
      {"musicControlsEnabled", defaults.musicControlsEnabled()},
      {"voiceHealthEnabled", defaults.voiceHealthEnabled()},
      {"remoteGameControlEnabled", defaults.remoteGameControlEnabled()},
  };
}

}  // namespace quatrima
