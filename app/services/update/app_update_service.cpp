/*
 * Finds out whether a newer release is published and installs it. check() loads the manifest, has
 * it validated and compares it with the running build; install() then takes the resulting info and
 * hands its Debian package to the download. The service keeps just its resolved configuration,
 * while the mark of a running installation is shared by the whole process.
 */
#include "app/services/update/app_update_service.h"

#include <cstdint>
#include <vector>

#include "app/build_config.h"
#include "app/services/update/linux_update_service.h"
#include "app/services/update/update_errors.h"
#include "app/services/update/update_security.h"

namespace quatrima::update {
namespace {

// The one installation of the process. Read and set on the loop thread only.
bool installationRunning = false;

// Takes the first run of digits in each dotted part, or 0 without one: "1.10.3" gives 1, 10, 3 and
// "v2.x" gives 2, 0.
std::vector<std::int64_t> versionParts(std::string_view text) {
  std::vector<std::int64_t> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::int64_t value = 0;
    std::size_t at = part.find_first_of("0123456789");
    for (; at != std::string_view::npos && at < part.size() && part[at] >= '0' && part[at] <= '9'; ++at) {
      // Tested before multiplying: up to this bound, ten times the value plus a digit of 9 still
      // fits.
      if (value > (INT64_MAX - 9) / 10) {
        value = 0;  // digits that do not fit count as 0
        break;
      }
      value = value * 10 + (part[at] - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

AppUpdateService::AppUpdateService(UpdateConfig config) : config_(config.resolved()) {}

qtk::Future<std::optional<nlohmann::json>> AppUpdateService::loadManifest() const {
  const std::string address = trustedUpdateUri(config_.addressOf(kManifestPath), config_);
  auto fetching = fetchVerifiedUpdateManifest(address, config_);
  try {
    co_return co_await fetching;
  } catch (const UpdateHttpException& error) {
    // Only a 404 for the manifest's own address means that nothing is published; other failures
    // reach the caller.
    if (error.statusCode() != 404 || error.uri() != address) throw;
  }
  co_return std::nullopt;
}

// An empty result means no manifest or no newer release, and only the first calls onNotPublished.
// config_ is read after the wait, so the service must outlive it.
qtk::Future<std::optional<AppUpdateInfo>> AppUpdateService::check(std::function<void()> onNotPublished) const {
  auto loading = loadManifest();
  const std::optional<nlohmann::json> manifest = co_await loading;
  if (!manifest) {
    if (onNotPublished) onNotPublished();
    co_return std::nullopt;
  }
  AppUpdateInfo info = AppUpdateInfo::fromVerifiedLinuxManifest(*manifest, config_);
  if (!isNewer(info)) co_return std::nullopt;
  co_return info;
}

qtk::Future<std::filesystem::path> AppUpdateService::install(AppUpdateInfo info,
                                                             UpdateProgressCallback onProgress) const {
  // No wait lies between this test and the set, so a second call cannot slip in.
  if (installationRunning) throw UpdateError(update_text::kAlreadyRunning);
  installationRunning = true;
  auto running = downloadAndOpenLinuxDeb(info.linuxArtifact(LinuxInstallKind::deb), std::move(onProgress), config_);
  try {
    std::filesystem::path file = co_await running;
    installationRunning = false;
    co_return file;
  } catch (...) {
    installationRunning = false;
    throw;
  }
}

bool AppUpdateService::isNewer(const AppUpdateInfo& info) {
  const int order = compareVersions(info.version, build_config::kAppVersion);
  return order > 0 || (order == 0 && info.buildNumber > build_config::kBuildNumber);
}

// Numbers are compared, not text, so 1.10.0 is above 1.9.0. Missing parts count as 0, which makes
// 1.2 equal to 1.2.0.
int AppUpdateService::compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionParts(a);
  const auto right = versionParts(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t l = i < left.size() ? left[i] : 0;
    const std::int64_t r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

}  // namespace quatrima::update
