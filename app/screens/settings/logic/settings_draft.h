// The settings dialog's private copy of the user's settings: taken once when the dialog opens,
// edited by its pages, and handed to the client only by a save.
#pragma once

#include <string>

#include "app/models/audio_settings.h"
#include "app/models/quatrima_state.h"

namespace quatrima::settings {

struct SettingsDraft {
  AudioSettings settings;
  // Kept under its own preference key, not in the audio settings record.
  bool shareAppActivity = false;
};

// The 24 settings as the state holds them, except: the noise engine is only ever "off" or
// "webrtc"; the last-seen switch follows the signed-in user's own setting when a user is known;
// the overlay scale is normalised. `shareAppActivity` is the client's own flag.
SettingsDraft draftFromState(const QuatrimaState& state, bool shareAppActivity);

// "Mikrofonu Kalibre Et": measures nothing, applies the fixed recommendation (gate 62, the
// standard noise engine) to the copy and answers the line shown under the button.
std::string calibrateMicrophone(AudioSettings& settings);

}  // namespace quatrima::settings
