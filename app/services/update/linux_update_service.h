// Installing a verified Debian package: downloaded into a new private folder under
// ~/Downloads, checked, then handed to the desktop's package installer.
#pragma once

#include <filesystem>

#include "app/services/update/app_update_info.h"
#include "app/services/update/update_config.h"
#include "app/services/update/update_file_download.h"
#include "toolkit/async/future.h"

namespace quatrima::update {

inline constexpr const char* kUpdateFolderPrefix = "QUATRIMA-update-";
inline constexpr const char* kPackageFileName = "quatrima.deb";

// Downloads the artifact into HOME/Downloads/QUATRIMA-update-XXXXXX/quatrima.deb (a folder only
// the user can enter), checks its length and digest, then opens it with `xdg-open`, else
// `gio open`. A failure before the package is verified deletes the folder; a package that no
// opener took stays for the user to open by hand. Completes with the file; fails with
// UpdateError.
qtk::Future<std::filesystem::path> downloadAndOpenLinuxDeb(LinuxUpdateArtifact artifact,
                                                           UpdateProgressCallback onProgress, UpdateConfig config);

}  // namespace quatrima::update
