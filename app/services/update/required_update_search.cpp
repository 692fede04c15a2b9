/*
 * Keeps one search running at a time and turns its outcome into state the screen reads.
 * searchIfDue and search both lead to run, which sets loading_ and notifies before it awaits
 * AppUpdateService::check, then stores the result or message, clears loading_ and notifies again.
 */
#include "app/services/update/required_update_search.h"

#include "app/services/update/update_errors.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::update {

RequiredUpdateSearch::RequiredUpdateSearch(std::shared_ptr<const AppUpdateService> service)
    : service_(std::move(service)) {}

RequiredUpdateSearch::~RequiredUpdateSearch() { *alive_ = false; }

bool RequiredUpdateSearch::searchIfDue() {
  if (update_ || loading_) return false;
  const auto now = qtk::Scheduler::current().now();
  if (lastAutomaticStart_ && now - *lastAutomaticStart_ < kAutomaticSearchInterval) return false;
  lastAutomaticStart_ = now;
  run();
  return true;
}

qtk::Future<void> RequiredUpdateSearch::search() {
  if (loading_) return qtk::Future<void>::ready();
  return run();
}

qtk::Future<void> RequiredUpdateSearch::run() {
  const std::shared_ptr<bool> alive = alive_;
  loading_ = true;
  message_.clear();
  notifyListeners();

  bool notPublished = false;
  auto checking = service_->check([&notPublished] { notPublished = true; });
  std::string failure;
  try {
    std::optional<AppUpdateInfo> found = co_await checking;
    // The object may have been destroyed during the await; the local copy of the flag outlives it,
    // so members are touched only after this test.
    if (!*alive) co_return;
    // A successful search that finds nothing also clears an earlier package.
    update_ = std::move(found);
    if (!update_) message_ = notPublished ? update_text::kNotPublished : update_text::kNotNewer;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!*alive) co_return;
  // A failed search keeps the package an earlier one found.
  if (!failure.empty()) message_ = failure;
  loading_ = false;
  notifyListeners();
}

}  // namespace quatrima::update
