// Whether animated avatars may move: the app-wide pause while the main window is hidden and
// the user's motion mode, stored under "quatrima_avatar_motion_mode".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/async/change_notifier.h"

namespace quatrima::platform {
class PreferenceStore;
}

namespace quatrima::ui {

// In this order; the names are also the stored values.
enum class AvatarMotionMode { always, hover, never };

std::string_view motionModeName(AvatarMotionMode mode);
// The mode named `text`, nothing for any other text.
std::optional<AvatarMotionMode> motionModeFromName(std::string_view text);

// Process-wide values, loop thread only.
class AvatarAnimationGate {
 public:
  static constexpr const char* kPreferenceKey = "quatrima_avatar_motion_mode";

  // True while the main window is hidden: every player stands still.
  static qtk::ValueNotifier<bool>& paused();
  static qtk::ValueNotifier<AvatarMotionMode>& mode();

  // At least 6 bytes starting with "GIF8".
  static bool isGif(std::span<const std::uint8_t> bytes);

  // Reads the stored mode once per process (a missing or unknown text means `always`; a read
  // that fails leaves the mode as it is). The read comes from the store's memory, so it ends
  // before this returns and a setMode made afterwards can never be overwritten by it; once a
  // mode was set, nothing is read at all.
  static void loadMode();
  // Sets the mode at once (listeners react) and stores its name; a failure to store is ignored
  // and the mode stays set for this process.
  static void setMode(AvatarMotionMode mode);

  // The store the mode lives in; the process preference store unless one was set.
  static void setPreferenceStore(std::shared_ptr<platform::PreferenceStore> store);
  // Forgets the loaded flag, the mode, the pause and the store (tests).
  static void resetForTesting();
};

}  // namespace quatrima::ui
