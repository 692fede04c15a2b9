// The app's one diagnostics log. Every subsystem records milestones and failures here; nobody
// else writes log files. Events are redacted, kept in memory (the newest 250, for the
// diagnostics screen), broadcast (remote reports listen) and appended as one JSON line each to
// the log file of this run. Crashes also get a file of their own. Loop thread only.
#pragma once

#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/diagnostics/diagnostic_event.h"
#include "app/services/diagnostics/stack_trace.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"
#include "toolkit/async/serial_chain.h"

namespace quatrima {

class DiagnosticsService {
 public:
  static constexpr size_t kRecentEventLimit = 250;
  static constexpr std::chrono::seconds kRetention{21 * 24 * 60 * 60};

  // The process-wide log, created on first use in the folder the environment names
  // (XDG_STATE_HOME, else ~/.local/state, else the temporary folder, then QUATRIMA/diagnostics).
  // Never destroyed.
  static DiagnosticsService& instance();

  // A log in `folder` (tests; instance() for everything else). Time comes from
  // qtk::Scheduler::current().
  explicit DiagnosticsService(std::filesystem::path folder);
  DiagnosticsService(const DiagnosticsService&) = delete;
  DiagnosticsService& operator=(const DiagnosticsService&) = delete;

  // Creates the folder, names this run's log file, records the start event and starts deleting
  // files older than 21 days. Runs once; later calls return the same future. A folder that
  // cannot be created does not fail it: the log then lives in memory only.
  qtk::Future<void> initialize();

  // Records one event. `details` values must be JSON; sensitive keys are redacted at any depth.
  // The event is in recentEvents() and on its way to the listeners when this returns (once
  // initialised); the future completes when its line is written or its write failed (a failed
  // write is printed to stderr and dropped).
  qtk::Future<void> record(std::string category, std::string message, std::string level = "info",
                           nlohmann::json details = nlohmann::json::object());

  // Writes "crash-<stamp>.json" with the error's text and stack, then records a "crash" event
  // (errorType, the first 30 stack lines as frames, the crash file). Fails, without an event,
  // when the crash file cannot be written. Reading the stack's debug information happens on a
  // worker thread.
  qtk::Future<void> recordCrash(std::exception_ptr error, StackTrace stack, std::string source, bool fatal = true);

  // Every new event, delivered asynchronously to the listeners present when it was recorded.
  qtk::BroadcastStream<DiagnosticEvent>& events() { return events_; }

  // The newest events (at most 250), oldest first.
  std::vector<DiagnosticEvent> recentEvents() const;

  // Writes the diagnostic ZIP to `path` (".zip" appended when missing) and returns the written
  // file. `snapshot` is redacted like event details. Errors carry a Turkish message.
  qtk::Future<std::filesystem::path> createPackage(std::filesystem::path path, nlohmann::json snapshot);

  // Completes when every file operation queued so far (writes, the start-up pruning) has
  // finished.
  qtk::Future<void> writesIdle() { return writeChain_.idle(); }

  const std::filesystem::path& directory() const { return directory_; }
  // This run's log file; empty until initialize() has named it.
  const std::filesystem::path& sessionFile() const { return sessionFile_; }
  bool initialized() const { return initialized_; }

 private:
  qtk::Future<void> runInitialize();
  qtk::Future<void> recordAfterInitialize(std::string category, std::string message, std::string level,
                                          nlohmann::json details);
  qtk::Future<void> recordNow(std::string category, std::string message, std::string level, nlohmann::json details);
  qtk::Future<void> runRecordCrash(std::exception_ptr error, StackTrace stack, std::string source, bool fatal);
  qtk::Future<std::filesystem::path> runCreatePackage(std::filesystem::path path, nlohmann::json snapshot);
  void startPruning(WallTime startedAt);

  std::filesystem::path folder_;
  std::filesystem::path directory_;
  std::filesystem::path sessionFile_;
  bool initialized_ = false;
  std::optional<qtk::Future<void>> initializing_;
  std::deque<DiagnosticEvent> recent_;
  qtk::BroadcastStream<DiagnosticEvent> events_;
  qtk::SerialChain writeChain_;
};

}  // namespace quatrima
