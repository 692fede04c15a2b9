/*
 * Pure helpers that turn the application page's values into a storage key, a slider value or a
 * display line.
 */
#include "app/screens/settings/logic/app_page_rules.h"

#include <cmath>

#include "app/models/quatrima_state_fields.h"

namespace quatrima::settings {

std::string categoryStorageKey(const char* id) { return std::string("app-settings-") + id; }

// Rounding comes before normalizing: 1.26 gives 13 tenths, hence 1.3.
double overlaySliderScale(double reported) { return normalizeOverlayScale(std::round(reported * 10) / 10); }

bool overlayPreviewToUndo(double liveScale, double openingScale) {
  return std::abs(liveScale - openingScale) > 0.0001;
}

std::string downloadFolderText(const std::optional<std::string>& folder) {
  return folder ? *folder : "Varsayılan: Downloads";
}

std::string runtimePatchText(const std::string& patchId) { return patchId.empty() ? "Etkin yama yok" : patchId; }

}  // namespace quatrima::settings
