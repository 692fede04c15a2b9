// Whether a newer release is published, and its installation. The manifest lives at
// https://<web host>/assets/linux/manifest.json, signed; see update_security.h.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/services/update/app_update_info.h"
#include "app/services/update/update_config.h"
#include "app/services/update/update_file_download.h"
#include "toolkit/async/future.h"

namespace quatrima::update {

inline constexpr const char* kManifestPath = "/assets/linux/manifest.json";

class AppUpdateService {
 public:
  explicit AppUpdateService(UpdateConfig config = {});

  // The verified manifest object, or nothing when the manifest file answers 404 (no release is
  // published; a 404 of its signature is a failure). Other failures are passed on.
  qtk::Future<std::optional<nlohmann::json>> loadManifest() const;

  // The announced release when it is newer than this app; nothing when none is published
  // (`onNotPublished` is called then) or it is not newer. Fails with UpdateError.
  qtk::Future<std::optional<AppUpdateInfo>> check(std::function<void()> onNotPublished = {}) const;

  // Downloads the release's Debian package, checks it and hands it to the desktop's installer
  // (linux_update_service.h). One installation at a time in the whole process: another call
  // meanwhile fails at once with "Bir güncelleme zaten devam ediyor.". Completes with the file.
  qtk::Future<std::filesystem::path> install(AppUpdateInfo info, UpdateProgressCallback onProgress = {}) const;

  // A newer version than this app's, or the same version with a higher build number.
  static bool isNewer(const AppUpdateInfo& info);

  // Dotted versions compared part by part as integers (a part is the number of its first run of
  // decimal digits, 0 when it has none or they do not fit; a missing part counts as 0): negative
  // when a is older, 0 when equal (5.0 equals 5.0.0), positive when newer.
  static int compareVersions(std::string_view a, std::string_view b);

  const UpdateConfig& config() const { return config_; }

 private:
  UpdateConfig config_;
};

}  // namespace quatrima::update
