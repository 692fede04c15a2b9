// A report about a user, sent to the server's moderators, and the wait for the server to say it
// took it: a report the user was told about must have reached the server.
#include <algorithm>

#include "app/services/client/session/session_module.h"
#include "toolkit/async/future.h"

namespace quatrima {

namespace {

constexpr auto kReportAnswerLimit = std::chrono::seconds(10);

}  // namespace

qtk::Future<bool> SessionModule::submitReport(const std::string& category, const std::string& reason,
                                              const std::string& userId) {
  if (!context_.send({{"type", "reportUser"}, {"userId", userId}, {"category", category}, {"reason", reason}})) {
    return qtk::Future<bool>::ready(false);
  }
  qtk::Completer<bool> waiter;
  const std::uint64_t serial = ++reportSerial_;
  reportWaiters_.emplace_back(serial, waiter);
  return awaitReport(waiter.future(), serial);
}

void SessionModule::answerOldestReport() {
  if (reportWaiters_.empty()) return;
  qtk::Completer<bool> oldest = reportWaiters_.front().second;
  reportWaiters_.pop_front();
  if (!oldest.isCompleted()) oldest.complete(true);
}

qtk::Future<bool> SessionModule::awaitReport(qtk::Future<bool> answer, std::uint64_t serial) {
  const ClientLifeToken life = context_.life();
  const qtk::Future<bool> limited = qtk::withTimeout(answer, std::chrono::duration_cast<qtk::Duration>(kReportAnswerLimit));
  bool submitted = false;
  try {
    submitted = co_await limited;
  } catch (const qtk::TimeoutError&) {
    // An answer that never came: the next "reportSubmitted" belongs to a later report.
    if (!life->disposed) {
      std::erase_if(reportWaiters_, [serial](const auto& waiter) { return waiter.first == serial; });
    }
  }
  co_return submitted;
}

}  // namespace quatrima
