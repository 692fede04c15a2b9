// Crash and start-up reports for the server. Crash and "startup-metric" events of the
// diagnostics log become small structured reports that wait in a queue of at most 25, kept in
// the preferences across runs, until the server confirms each by its key. Reports go out one
// at a time, only while a sender is attached (a signed-in connection whose server accepts
// them): at attach time, after each enqueue and acknowledgement, and every 60 s. Nothing else
// of the log leaves the machine. Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/preference_store.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// Implemented by the client: sends one report message ({"type": "submitClientReport",
// "reportKey", "report"}) over the server connection. It should drop the message while the
// client is disposed, signed out or disconnected; the report stays queued and goes out again
// later, so the sender never needs to remember anything.
class ReportSender {
 public:
  virtual ~ReportSender() = default;
  virtual void sendReport(const nlohmann::ordered_json& message) = 0;
};

class RemoteReports {
 public:
  static constexpr size_t kQueueLimit = 25;
  static constexpr std::chrono::seconds kRetryInterval{60};
  static constexpr const char* kPreferenceKey = "quatrima_structured_reports_v1";

  // The process-wide queue, fed by DiagnosticsService::instance(). Never destroyed.
  static RemoteReports& instance();

  // A queue fed by `log` (tests; instance() for everything else).
  explicit RemoteReports(DiagnosticsService& log);
  RemoteReports(const RemoteReports&) = delete;
  RemoteReports& operator=(const RemoteReports&) = delete;

  // Loads the stored queue from `preferences` (which must outlive this object) and starts
  // listening to the log. Runs once; later calls return the same future whatever store they
  // pass. enqueue, attach and acknowledge wait for it.
  qtk::Future<void> initialize(platform::PreferenceStore& preferences);

  // Queues a report object unless one with the same key is queued; the oldest goes when 25
  // are queued. Stores the queue, then sends the oldest report when a sender is attached.
  qtk::Future<void> enqueue(nlohmann::ordered_json report);

  // Sets the sender (replacing an earlier one), starts the 60 s re-send timer unless it runs
  // and sends the oldest report.
  qtk::Future<void> attach(std::shared_ptr<ReportSender> sender);

  // Drops the sender and stops the timer; the queue stays.
  void detach();

  // The server confirmed `reportKey`: removes it, stores the queue and sends the next report.
  qtk::Future<void> acknowledge(std::string reportKey);

  // The report for one event: crash and start-up events only.
  static std::optional<nlohmann::ordered_json> fromEvent(const DiagnosticEvent& event);

  // A start-up step of the mobile builds; completes at once and records nothing here.
  qtk::Future<void> recordPreviousAndroidExit() { return qtk::Future<void>::ready(); }

  // Queued report messages, oldest first.
  const std::vector<nlohmann::ordered_json>& queue() const { return queue_; }
  bool attached() const { return sender_ != nullptr; }

 private:
  void load(platform::PreferenceStore& preferences);
  qtk::Future<void> runEnqueue(nlohmann::ordered_json report);
  qtk::Future<void> runAttach(std::shared_ptr<ReportSender> sender);
  qtk::Future<void> runAcknowledge(std::string reportKey);
  // Stores the whole queue after the writes queued before.
  qtk::Future<void> persist();
  // Sends the oldest report when a sender is attached.
  void flush();

  DiagnosticsService& log_;
  platform::PreferenceStore* preferences_ = nullptr;
  qtk::Completer<void> initialized_;
  bool initializeStarted_ = false;
  // Counts detach() calls, so an attach still waiting for initialisation cannot undo a later
  // detach.
  std::uint64_t detachCount_ = 0;
  std::vector<nlohmann::ordered_json> queue_;
  qtk::SerialChain writeChain_;
  std::shared_ptr<ReportSender> sender_;
  qtk::Timer retryTimer_;
  qtk::Subscription eventSubscription_;
};

}  // namespace quatrima
