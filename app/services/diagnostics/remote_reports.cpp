/*
 * Keeps a persistent queue of report messages and offers the oldest to the attached sender until
 * it is acknowledged. Log events arrive through the subscription made in load, become reports in
 * fromEvent and enter the queue through runEnqueue; runAcknowledge takes them out again. Both
 * store the queue before they call flush, which sends only the front message and never removes it.
 * The coroutines wait for initialized_, so nothing touches the queue before the stored one has
 * been read.
 */
#include "app/services/diagnostics/remote_reports.h"

#include <algorithm>

#include "app/models/json_read.h"
#include "app/services/diagnostics/report_format.h"
#include "app/platform/app_log.h"

namespace quatrima {
namespace {

const std::string& keyOf(const nlohmann::ordered_json& message) {
  // A static empty string, so that a reference can be returned for a message without a text key.
  static const std::string none;
  const auto found = message.find("reportKey");
  return found != message.end() && found->is_string() ? found->get_ref<const std::string&>() : none;
}

// A failed write is ignored: the queue in memory stays authoritative for this run.
qtk::Future<void> storeQueue(platform::PreferenceStore* preferences, std::string text) {
  try {
    preferences->set(RemoteReports::kPreferenceKey, std::move(text));
    qtk::Future<void> flushed = preferences->flush();
    // Failures end in the handler below, so a broken store does not keep enqueue and acknowledge
    // from going on to send.
    co_await flushed;
  } catch (const std::exception& error) {
    logWarning(std::string("Rapor kuyruğu kaydedilemedi: ") + error.what());
  }
}

}  // namespace

RemoteReports& RemoteReports::instance() {
  static RemoteReports* const reports = new RemoteReports(DiagnosticsService::instance());
  return *reports;
}

RemoteReports::RemoteReports(DiagnosticsService& log) : log_(log) {}

qtk::Future<void> RemoteReports::initialize(platform::PreferenceStore& preferences) {
  if (!initializeStarted_) {
    initializeStarted_ = true;
    load(preferences);
  }
  return initialized_.future();
}

void RemoteReports::load(platform::PreferenceStore& preferences) {
  preferences_ = &preferences;
  // Stored as JSON text; anything unreadable or foreign counts as an empty queue.
  const std::string stored = preferences.getString(kPreferenceKey).value_or("[]");
  const auto parsed = json_read::parseDepthLimitedOrdered(stored);
  if (parsed && parsed->is_array()) {
    for (const auto& element : *parsed) {
      // Keeps the first entries, which are the oldest, if more are stored than the limit allows.
      if (queue_.size() >= kQueueLimit) break;
      if (element.is_object()) queue_.push_back(element);
    }
  }
  eventSubscription_ = log_.events().listen([this](const DiagnosticEvent& event) {
    if (auto report = fromEvent(event)) enqueue(std::move(*report));
  });
  // Completed last: the coroutines waiting on it must find the restored queue and the store
  // pointer in place.
  initialized_.complete();
}

std::optional<nlohmann::ordered_json> RemoteReports::fromEvent(const DiagnosticEvent& event) {
  return diagnostics::reportFromEvent(event);
}

qtk::Future<void> RemoteReports::enqueue(nlohmann::ordered_json report) { return runEnqueue(std::move(report)); }

qtk::Future<void> RemoteReports::runEnqueue(nlohmann::ordered_json report) {
  if (!initialized_.isCompleted()) {
    qtk::Future<void> initialized = initialized_.future();
    co_await initialized;
  }
  nlohmann::ordered_json message = diagnostics::reportMessage(report);
  // A reference into message, so message may be moved into the queue only after the duplicate
  // check. From that check to the push there is no suspension, so two enqueues of one report
  // cannot both pass.
  const std::string& key = keyOf(message);
  if (std::any_of(queue_.begin(), queue_.end(), [&](const auto& queued) { return keyOf(queued) == key; })) co_return;
  while (queue_.size() >= kQueueLimit) queue_.erase(queue_.begin());
  queue_.push_back(std::move(message));
  qtk::Future<void> persisted = persist();
  co_await persisted;
  // Sends the front of the queue, which is the new report only when nothing older is waiting.
  flush();
}

qtk::Future<void> RemoteReports::attach(std::shared_ptr<ReportSender> sender) { return runAttach(std::move(sender)); }

qtk::Future<void> RemoteReports::runAttach(std::shared_ptr<ReportSender> sender) {
  // Read before the first suspension, so a detach during the wait shows up as a changed count.
  const std::uint64_t detachesBefore = detachCount_;
  if (!initialized_.isCompleted()) {
    qtk::Future<void> initialized = initialized_.future();
    co_await initialized;
  }
  if (detachCount_ != detachesBefore) co_return;  // the session ended meanwhile
  sender_ = std::move(sender);
  // A running timer is left alone, so replacing the sender does not restart the interval.
  if (!retryTimer_.isActive()) retryTimer_ = qtk::Timer::periodic(kRetryInterval, [this] { flush(); });
  flush();
}

void RemoteReports::detach() {
  // Counted even when no sender is set, since an attach may still be waiting.
  ++detachCount_;
  sender_.reset();
  retryTimer_.cancel();
}

qtk::Future<void> RemoteReports::acknowledge(std::string reportKey) { return runAcknowledge(std::move(reportKey)); }

qtk::Future<void> RemoteReports::runAcknowledge(std::string reportKey) {
  // Without this wait the removal would find an empty queue, and load would then bring the
  // confirmed report back.
  if (!initialized_.isCompleted()) {
    qtk::Future<void> initialized = initialized_.future();
    co_await initialized;
  }
  std::erase_if(queue_, [&](const auto& queued) { return keyOf(queued) == reportKey; });
  qtk::Future<void> persisted = persist();
  co_await persisted;
  flush();
}

qtk::Future<void> RemoteReports::persist() {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& message : queue_) array.push_back(message);
  // The text is made now, not when the write's turn comes. Each write thus holds the queue as it
  // was at its own call, and the last one in the chain holds the newest state.
  std::string text = array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  platform::PreferenceStore* preferences = preferences_;
  return writeChain_.enqueue<void>([preferences, text = std::move(text)] { return storeQueue(preferences, text); });
}

void RemoteReports::flush() {
  if (!sender_ || queue_.empty()) return;
  // Copies: the sender may detach or acknowledge from inside the call.
  const std::shared_ptr<ReportSender> sender = sender_;
  const nlohmann::ordered_json message = queue_.front();
  try {
    sender->sendReport(message);
  } catch (const std::exception& error) {
    // A throwing sender must not turn into a crash report that is sent by the same sender.
    logWarning(std::string("Rapor gönderilemedi: ") + error.what());
  }
}

}  // namespace quatrima
