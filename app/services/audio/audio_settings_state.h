// The 24 audio and app settings as they sit in the client's snapshot.
#pragma once

#include <optional>

#include "app/models/audio_settings.h"
#include "app/models/quatrima_state.h"

namespace quatrima {

// The settings the snapshot holds now.
AudioSettings audioSettingsOf(const QuatrimaState& state);

// Changes that put all 24 settings into the snapshot.
QuatrimaStateChanges audioSettingsChanges(const AudioSettings& settings);

// The one update at the start of a connection: the 24 settings, the user volumes and the sound
// stage volume. `startOnBoot` is whether the autostart entry exists; none (its folder cannot be
// located) means false. The stored startOnBoot value is not used here.
QuatrimaStateChanges loadedAudioStateChanges(const AudioSettings& settings, std::optional<bool> startOnBoot,
                                             const UserVolumes& userVolumes, double soundStageVolume);

UserVolumeMap userVolumeMapOf(const UserVolumes& volumes);

}  // namespace quatrima
