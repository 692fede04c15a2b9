/*
 * Runs the log on the loop thread and hands slow work to workers. An event is redacted, stamped,
 * put in the in-memory ring and the broadcast stream, and its line joins writeChain_, the queue
 * that session lines, crash files and pruning share so that they run one after another. Early
 * events, crashes and packages first await initialize(), which names the folder and session file
 * they use; a package also waits for the queue to drain. Failed line writes and pruning are only
 * logged, while failed crash files and packages reach the caller.
 */
#include "app/services/diagnostics/diagnostics_service.h"


#include "app/build_config.h"
#include "app/services/diagnostics/diagnostic_package.h"
#include "app/services/diagnostics/log_folder.h"
#include "app/services/diagnostics/redaction.h"
#include "toolkit/async/run_on_worker.h"
#include "app/platform/app_log.h"

namespace quatrima {
namespace {

using diagnostics::toMicroseconds;

constexpr size_t kCrashFrameLimit = 30;

WallTime wallNow() { return qtk::Scheduler::current().wallNow(); }

// The system is asked on the first use only; later calls return the kept text.
const std::string& osVersion() {
  static const std::string version = diagnostics::operatingSystemVersion();
  return version;
}

// Indent -1 gives the compact form, and JSON escapes line breaks inside strings, so one event
// takes exactly one line of the file.
std::string jsonLine(const nlohmann::ordered_json& json) {
  // Invalid UTF-8 in a detail (a file name, say) is replaced rather than losing the line.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Worker jobs are built by plain functions and awaited as named futures: GCC 12 destroys some
// temporaries of a co_await expression twice. Everything that touches the log's files runs on
// the files pool, so a line is written however busy the shared workers are.

qtk::Future<bool> appendOnWorker(std::filesystem::path file, std::string line) {
  return qtk::runOnFileWorker<bool>([file = std::move(file), line = std::move(line)] {
    diagnostics::appendToFile(file, line);
    return true;
  });
}

qtk::Future<bool> replaceOnWorker(std::filesystem::path file, std::string text) {
  return qtk::runOnFileWorker<bool>([file = std::move(file), text = std::move(text)] {
    diagnostics::replaceFile(file, text);
    return true;
  });
}

qtk::Future<bool> createFolderOnWorker(std::filesystem::path folder) {
  return qtk::runOnFileWorker<bool>([folder = std::move(folder)] {
    std::filesystem::create_directories(folder);
    return true;
  });
}

qtk::Future<int> pruneOnWorker(std::filesystem::path folder, WallTime limit, std::filesystem::path keep) {
  return qtk::runOnFileWorker<int>([folder = std::move(folder), limit, keep = std::move(keep)] {
    return diagnostics::pruneFilesOlderThan(folder, limit, keep);
  });
}

// Uses the shared workers, not the files pool, so slow symbol lookup does not hold up log lines.
qtk::Future<std::string> symbolizeOnWorker(StackTrace stack) {
  return qtk::runOnWorker<std::string>([stack = std::move(stack)] { return stack.toString(); });
}

qtk::Future<diagnostics::WrittenPackage> packageOnWorker(diagnostics::PackageRequest request) {
  return qtk::runOnFileWorker<diagnostics::WrittenPackage>(
      [request = std::move(request)] { return diagnostics::writeDiagnosticPackage(request); });
}

// Appends one line. A failed write is reported on stderr and swallowed: the log must never take
// its caller down.
qtk::Future<void> appendLine(std::filesystem::path file, std::string line) {
  qtk::Future<bool> written = appendOnWorker(std::move(file), std::move(line));
  try {
    co_await written;
  } catch (const std::exception& error) {
    logWarning(std::string("Tanılama günlüğü yazılamadı: ") + error.what());
  }
}

// A failed crash file is the caller's failure.
qtk::Future<void> writeCrashFile(std::filesystem::path file, std::string text) {
  qtk::Future<bool> written = replaceOnWorker(std::move(file), std::move(text));
  co_await written;
}

// The first `limit` lines of `text`; none for an empty text.
std::vector<std::string> firstLines(const std::string& text, size_t limit) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  while (lines.size() < limit) {
    // The text "a", line break, "b" gives two lines. With a line break at the very end an empty
    // last line follows if the limit allows, because the next search starts at the end of the
    // text.
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

qtk::Future<void> pruneOldFiles(std::filesystem::path folder, WallTime limit, std::filesystem::path keep) {
  qtk::Future<int> pruned = pruneOnWorker(std::move(folder), limit, std::move(keep));
  try {
    co_await pruned;
  } catch (const std::exception& error) {
    // Nothing to prune when the folder cannot be listed; this is no crash of the app.
    logWarning(std::string("Eski tanılama dosyaları silinemedi: ") + error.what());
  }
}

}  // namespace

DiagnosticsService& DiagnosticsService::instance() {
  static DiagnosticsService* const service =
      new DiagnosticsService(diagnostics::diagnosticsFolder(diagnostics::LogFolderSources::fromProcess()));
  return *service;
}

// Only remembers the folder; directory_ and sessionFile_ stay empty until start-up sets them.
DiagnosticsService::DiagnosticsService(std::filesystem::path folder) : folder_(std::move(folder)) {}

qtk::Future<void> DiagnosticsService::initialize() {
  if (initialized_) return qtk::Future<void>::ready();
  // Calls that arrive while start-up is still running share its future, so the folder and the
  // start event are made once. initialized_ turns true before the start event is written, so a
  // call in between gets a ready future without waiting for that line.
  if (!initializing_) initializing_ = runInitialize();
  return *initializing_;
}

qtk::Future<void> DiagnosticsService::runInitialize() {
  qtk::Future<bool> created = createFolderOnWorker(folder_);
  try {
    co_await created;
  } catch (const std::exception& error) {
    // The app runs on without a log folder; events still reach the ring and the listeners.
    logWarning(std::string("Tanılama klasörü oluşturulamadı: ") + error.what());
  }
  const WallTime startedAt = wallNow();
  // Set even when creating the folder failed; an append that fails for that reason is logged by
  // appendLine and does not fail record().
  directory_ = folder_;
  sessionFile_ = directory_ / ("session-" + diagnostics::fileStamp(startedAt) + ".jsonl");
  // Set before the start event, which goes through record() like every other event.
  initialized_ = true;
  nlohmann::json details = {{"version", build_config::kAppVersion},
                            {"operatingSystem", build_config::kPlatform},
                            {"operatingSystemVersion", osVersion()}};
  // With initialized_ still false, record() would await initialize(), whose future belongs to this
  // very coroutine, and neither would ever finish.
  qtk::Future<void> started = record("application", "QUATRIMA başlatıldı.", "info", std::move(details));
  co_await started;
  startPruning(startedAt);
}

// Queued after the start line. Counting back 21 days from start-up, a file last modified 22 days
// before goes and one from 20 days before stays; the session file is spared whatever its age.
void DiagnosticsService::startPruning(WallTime startedAt) {
  // On the write chain like every other file operation of the log; nobody waits for it.
  writeChain_.enqueue<void>([folder = directory_, limit = startedAt - kRetention, keep = sessionFile_] {
    return pruneOldFiles(folder, limit, keep);
  });
}

qtk::Future<void> DiagnosticsService::record(std::string category, std::string message, std::string level,
                                             nlohmann::json details) {
  // Once initialised, recordNow() runs straight away, so the event is in the ring when this
  // returns. Before that the arguments wait in a coroutine until start-up has named the session
  // file.
  if (!initialized_) {
    return recordAfterInitialize(std::move(category), std::move(message), std::move(level), std::move(details));
  }
  return recordNow(std::move(category), std::move(message), std::move(level), std::move(details));
}

qtk::Future<void> DiagnosticsService::recordAfterInitialize(std::string category, std::string message,
                                                            std::string level, nlohmann::json details) {
  qtk::Future<void> initialized = initialize();
  co_await initialized;
  qtk::Future<void> recorded = recordNow(std::move(category), std::move(message), std::move(level), std::move(details));
  co_await recorded;
}

// Not a coroutine: nothing suspends between the ring, the stream and the queue, so on the loop
// thread all three receive events in the same order.
qtk::Future<void> DiagnosticsService::recordNow(std::string category, std::string message, std::string level,
                                                nlohmann::json details) {
  DiagnosticEvent event{toMicroseconds(wallNow()), std::move(level), std::move(category), std::move(message),
                        diagnostics::redactDetails(details)};
  recent_.push_back(event);
  while (recent_.size() > kRecentEventLimit) recent_.pop_front();
  // Has to be built before the next statement moves the event away.
  std::string line = jsonLine(event.toJson());
  events_.add(std::move(event));
  std::filesystem::path file = sessionFile_;
  // appendLine takes its arguments by value, so the coroutine owns copies and does not depend on
  // the lambda's captures while the write is running.
  return writeChain_.enqueue<void>([file = std::move(file), line = std::move(line)] { return appendLine(file, line); });
}

qtk::Future<void> DiagnosticsService::recordCrash(std::exception_ptr error, StackTrace stack, std::string source,
                                                  bool fatal) {
  return runRecordCrash(std::move(error), std::move(stack), std::move(source), fatal);
}

qtk::Future<void> DiagnosticsService::runRecordCrash(std::exception_ptr error, StackTrace stack, std::string source,
                                                     bool fatal) {
  qtk::Future<void> initialized = initialize();
  co_await initialized;
  // Taken before symbolizing, so that slow step does not shift the time in the report or in the
  // file name.
  const WallTime crashedAt = wallNow();
  const ErrorDescription description = describeError(error);
  // Reading debug information takes a while; never on the loop.
  qtk::Future<std::string> symbolized = symbolizeOnWorker(std::move(stack));
  const std::string stackText = co_await symbolized;

  nlohmann::ordered_json crash;
  crash["time"] = diagnostics::utcIsoTime(crashedAt);
  crash["version"] = build_config::kAppVersion;
  crash["source"] = source;
  crash["fatal"] = fatal;
  crash["error"] = description.text;
  crash["stackTrace"] = stackText;
  crash["operatingSystem"] = build_config::kPlatform;
  crash["operatingSystemVersion"] = osVersion();
  const std::string text = crash.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::filesystem::path file = directory_ / ("crash-" + diagnostics::fileStamp(crashedAt) + ".json");
  qtk::Future<void> written =
      writeChain_.enqueue<void>([file, text] { return writeCrashFile(file, text); });
  // Awaited before the event is recorded: if the write fails, the exception leaves here and no
  // event names a file that was not written.
  co_await written;

  // The crash file holds the whole stack, the event at most its first 30 lines, so the ring, the
  // listeners and the log line carry a bounded number of frames.
  nlohmann::json details = {{"source", source},
                            {"fatal", fatal},
                            {"file", file.string()},
                            {"errorType", description.typeName},
                            {"frames", firstLines(stackText, kCrashFrameLimit)}};
  qtk::Future<void> recorded = record("crash", "Yakalanmamış uygulama hatası kaydedildi.", "error", std::move(details));
  co_await recorded;
}

std::vector<DiagnosticEvent> DiagnosticsService::recentEvents() const {
  return std::vector<DiagnosticEvent>(recent_.begin(), recent_.end());
}

qtk::Future<std::filesystem::path> DiagnosticsService::createPackage(std::filesystem::path path,
                                                                     nlohmann::json snapshot) {
  return runCreatePackage(std::move(path), std::move(snapshot));
}

qtk::Future<std::filesystem::path> DiagnosticsService::runCreatePackage(std::filesystem::path path,
                                                                        nlohmann::json snapshot) {
  qtk::Future<void> initialized = initialize();
  co_await initialized;
  // Every line recorded so far is in the session file before it is read.
  qtk::Future<void> written = writeChain_.idle();
  co_await written;
  const WallTime createdAt = wallNow();
  // The snapshot is redacted and turned into text here on the loop, so the worker gets finished
  // strings and paths and touches no service state.
  const diagnostics::PackageRequest request{path, directory_, diagnostics::packageSummaryText(createdAt, snapshot, osVersion()),
                                            diagnostics::packageReadmeText(createdAt), createdAt};
  qtk::Future<diagnostics::WrittenPackage> packaging = packageOnWorker(request);
  const diagnostics::WrittenPackage package = co_await packaging;
  nlohmann::json details = {{"file", package.file.string()}, {"sizeBytes", package.sizeBytes}};
  // Recorded after the archive is closed, so a package does not contain the event of its own
  // creation.
  qtk::Future<void> recorded = record("diagnostics", "Yerel tanılama paketi oluşturuldu.", "info", std::move(details));
  co_await recorded;
  co_return package.file;
}

}  // namespace quatrima
