/*
 * Loads the update manifest and turns each result into an outcome with its user text.
 * checkLinuxUpdates awaits the manifest and passes it to outcomeOfManifest, which parses it and
 * compares versions; load and parse exceptions both end in failedUpdateCheck.
 */
#include "app/screens/security/logic/update_check.h"

#include <exception>

namespace quatrima::security {

UpdateCheckOutcome failedUpdateCheck(const std::string& error) {
  UpdateCheckOutcome outcome;
  outcome.kind = UpdateCheckOutcome::Kind::failed;
  outcome.snackText = "Güncelleme denetlenemedi: " + error;
  return outcome;
}

UpdateCheckOutcome outcomeOfManifest(const std::optional<nlohmann::json>& manifest, const update::UpdateConfig& config) {
  UpdateCheckOutcome outcome;
  if (!manifest) {
    outcome.kind = UpdateCheckOutcome::Kind::notPublished;
    outcome.snackText = "Şu an Linux güncellemesi yayınlanmamış";
    return outcome;
  }
  // Declared outside the try, because the parsed release is still needed for the comparison and
  // the offer below.
  update::AppUpdateInfo info;
  try {
    info = update::AppUpdateInfo::fromVerifiedLinuxManifest(*manifest, config);
  } catch (const std::exception& error) {
    return failedUpdateCheck(error.what());
  }
  if (!update::AppUpdateService::isNewer(info)) {
    outcome.kind = UpdateCheckOutcome::Kind::upToDate;
    outcome.snackText = "QUATRIMA güncel.";
    return outcome;
  }
  outcome.kind = UpdateCheckOutcome::Kind::newer;
  outcome.offerTitle = "Yeni Linux sürümü: " + info.version + " (" + std::to_string(info.buildNumber) + ")";
  outcome.offerText = info.notes.empty() ? "DEB paketi indirilecek ve sistem paket yükleyicisinde açılacak." : info.notes;
  // Moved last: the title and text above still read the version, build number and notes from info.
  outcome.offer = std::move(info);
  return outcome;
}

// The service is taken by value, so the coroutine's own copy is still there for config() after the
// wait.
qtk::Future<UpdateCheckOutcome> checkLinuxUpdates(update::AppUpdateService service) {
  std::optional<nlohmann::json> manifest;
  try {
    auto loading = service.loadManifest();
    manifest = co_await loading;
  } catch (const std::exception& error) {
    co_return failedUpdateCheck(error.what());
  }
  co_return outcomeOfManifest(manifest, service.config().resolved());
}

}  // namespace quatrima::security
