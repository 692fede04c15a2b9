#include "app/screens/settings/settings_entry_points.h"

#include "app/screens/settings/views/folder_chooser.h"

namespace quatrima {

SettingsEntryPoints defaultSettingsEntryPoints() {
  SettingsEntryPoints entries;
  entries.chooseFolder = settings::chooseFolder;
  // The account security dialog, the update check, the account deletion and the diagnostics
  // screen plug in here as their areas land.
  return entries;
}

}  // namespace quatrima
