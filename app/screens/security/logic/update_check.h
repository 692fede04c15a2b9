// The manual check for a new Linux package and what it tells the user: not published (a 404 of
// the manifest), up to date, a newer release to offer, or the failure's text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/update/app_update_info.h"
#include "app/services/update/app_update_service.h"
#include "toolkit/async/future.h"

namespace quatrima::security {

inline constexpr std::chrono::seconds kUpdateSnackTime{4};

struct UpdateCheckOutcome {
  enum class Kind { notPublished, upToDate, newer, failed };
  Kind kind = Kind::failed;
  // The snack bar's text (every kind but `newer`).
  std::string snackText;
  // `newer`: the offer and the question's title and text.
  std::optional<update::AppUpdateInfo> offer;
  std::string offerTitle;
  std::string offerText;
};

// The verdict on a verified manifest (none: not published). A malformed manifest fails.
UpdateCheckOutcome outcomeOfManifest(const std::optional<nlohmann::json>& manifest, const update::UpdateConfig& config);
UpdateCheckOutcome failedUpdateCheck(const std::string& error);

// Loads the manifest through `service` and judges it; never fails (a failure is an outcome).
qtk::Future<UpdateCheckOutcome> checkLinuxUpdates(update::AppUpdateService service);

}  // namespace quatrima::security
