// The search for the package of a forced update, behind the required-update screen: its
// result, its message and whether it runs. The screen rebuilds on every notification.
//
// The screen asks again at every client notification while no package is known; those
// automatic searches are spaced at least kAutomaticSearchInterval apart, so a chatty
// connection does not turn into a stream of manifest downloads. The retry button is never held
// back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/services/update/app_update_info.h"
#include "app/services/update/app_update_service.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima::update {

inline constexpr qtk::Duration kAutomaticSearchInterval{60000};

// Loop thread only.
class RequiredUpdateSearch : public qtk::ChangeNotifier {
 public:
  explicit RequiredUpdateSearch(std::shared_ptr<const AppUpdateService> service);
  ~RequiredUpdateSearch() override;

  // At a client notification while an update is forced: searches when no package is known, no
  // search runs and the last automatic one started at least kAutomaticSearchInterval ago.
  // Returns whether a search started.
  bool searchIfDue();

  // The retry button: searches now unless a search runs. Completes when the search has ended.
  qtk::Future<void> search();

  bool loading() const { return loading_; }
  // The newer release found by the last search that found one.
  const std::optional<AppUpdateInfo>& update() const { return update_; }
  // What the screen says under the card: why no package is offered, or a failure's text.
  const std::string& message() const { return message_; }

 private:
  qtk::Future<void> run();

  std::shared_ptr<const AppUpdateService> service_;
  bool loading_ = false;
  std::optional<AppUpdateInfo> update_;
  std::string message_;
  std::optional<std::chrono::steady_clock::time_point> lastAutomaticStart_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima::update
