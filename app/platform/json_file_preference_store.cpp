#include <glib.h>

#include <ctime>
#include <exception>
#include <string_view>
#include <utility>

#include "app/platform/atomic_file.h"
#include "app/platform/preference_store.h"
#include "toolkit/async/run_on_worker.h"
#include "toolkit/async/scheduler.h"
#include "app/platform/app_log.h"

namespace quatrima::platform {
namespace {

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Never overwrites an earlier set-aside file, even for two failures within one second.
std::filesystem::path freeSetAsideName(const std::filesystem::path& file, const std::string& stamp) {
  const std::string base = file.string() + ".corrupt-" + stamp;
  std::filesystem::path candidate = base;
  for (int n = 1; std::filesystem::exists(candidate) || std::filesystem::is_symlink(candidate); ++n) {
    candidate = base + "-" + std::to_string(n);
  }
  return candidate;
}

}  // namespace

struct JsonFilePreferenceStore::State : std::enable_shared_from_this<State> {
  struct FlushWaiter {
    uint64_t revision;
    qtk::Completer<void> completer;
  };

  std::filesystem::path file;
  nlohmann::json values = nlohmann::json::object();
  std::optional<std::filesystem::path> setAside;
  // Set when an unreadable file could not be moved away: writing would destroy it.
  bool persistBlocked = false;

  uint64_t revision = 0;       // bumped by every change
  uint64_t savedRevision = 0;  // the newest revision known to be on disk
  bool writeQueued = false;    // a write waits for the next loop turn
  bool writing = false;        // a write runs on a worker
  std::vector<FlushWaiter> waiters;

  void load();
  void keepUnreadableFileAside(std::string_view reason);
  void changed();
  void queueWrite();
  void startWrite();
  void saveBeforeDestruction();
  std::string snapshotText() const;
  void finishWrite(uint64_t written, std::exception_ptr error);
  void settleWaiters(uint64_t upTo, std::exception_ptr error);
};

void JsonFilePreferenceStore::State::load() {
  g_mkdir_with_parents(file.parent_path().c_str(), 0700);
  removeAtomicWriteLeftovers(file);

  gchar* raw = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &raw, &length, &error)) {
    const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    const std::string message = error->message;
    g_error_free(error);
    if (!missing) keepUnreadableFileAside(message);
    return;
  }
  nlohmann::json parsed = nlohmann::json::parse(std::string_view(raw, length), nullptr,
                                                /*allow_exceptions=*/false);
  g_free(raw);
  if (!parsed.is_object()) {
    keepUnreadableFileAside(parsed.is_discarded() ? "not valid JSON" : "not a JSON object");
    return;
  }
  values = std::move(parsed);
}

void JsonFilePreferenceStore::State::keepUnreadableFileAside(std::string_view reason) {
  const auto target = freeSetAsideName(file, utcTimestamp(qtk::Scheduler::current().wallNow()));
  std::error_code error;
  std::filesystem::rename(file, target, error);
  if (error) {
    persistBlocked = true;
    logWarning("Preferences file " + file.string() + " is unreadable (" + std::string(reason) +
               ") and could not be moved aside (" + error.message() + "); changes stay in memory only");
    return;
  }
  setAside = target;
  logWarning("Preferences file " + file.string() + " is unreadable (" + std::string(reason) + "); kept as " +
             target.string() + ", starting empty");
}

void JsonFilePreferenceStore::State::changed() {
  ++revision;
  queueWrite();
}

// Many changes in one loop turn end in one write; while a write runs, the next one waits for it.
void JsonFilePreferenceStore::State::queueWrite() {
  if (writeQueued || writing) return;
  writeQueued = true;
  qtk::Scheduler::current().post([self = shared_from_this()] { self->startWrite(); });
}

void JsonFilePreferenceStore::State::startWrite() {
  writeQueued = false;
  if (savedRevision >= revision) {
    settleWaiters(revision, nullptr);
    return;
  }
  if (persistBlocked) {
    settleWaiters(revision, std::make_exception_ptr(FileWriteError(
                                "preferences are not saved: the unreadable file " + file.string() +
                                " could not be moved aside")));
    return;
  }
  writing = true;
  const uint64_t snapshotRevision = revision;
  qtk::runOnWorker<void>([target = file, contents = snapshotText()] {
    writeFileAtomically(target, contents);
  }).then([self = shared_from_this(), snapshotRevision](const qtk::Future<void>& done) {
    self->finishWrite(snapshotRevision, done.error());
  });
}

std::string JsonFilePreferenceStore::State::snapshotText() const {
  // Invalid UTF-8 in a key or value must not make every later save fail: it becomes U+FFFD.
  std::string text = values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

// At exit the process-wide store is destroyed after the loop has stopped, so a queued write
// would never start: changes still waiting for one are written here, at once. A write already running on a
// worker is left alone (writing beside it could let its older snapshot land last); it queues the
// rest itself when it finishes.
void JsonFilePreferenceStore::State::saveBeforeDestruction() {
  if (writing || persistBlocked || savedRevision >= revision) return;
  try {
    writeFileAtomically(file, snapshotText());
    savedRevision = revision;
  } catch (const std::exception& failure) {
    logWarning(std::string("Saving preferences failed: ") + failure.what());
  }
}

void JsonFilePreferenceStore::State::finishWrite(uint64_t written, std::exception_ptr error) {
  writing = false;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      logWarning(std::string("Saving preferences failed: ") + failure.what());
    } catch (...) {
      logWarning("Saving preferences failed");
    }
  } else {
    savedRevision = written;
  }
  settleWaiters(written, error);
  // Changes made while this write ran still need their own. After a failure the rest stays
  // unsaved until the next change or flush tries again, so a broken disk is not hammered.
  if (revision > written) queueWrite();
}

void JsonFilePreferenceStore::State::settleWaiters(uint64_t upTo, std::exception_ptr error) {
  std::vector<FlushWaiter> due;
  std::erase_if(waiters, [&](FlushWaiter& waiter) {
    if (waiter.revision > upTo) return false;
    due.push_back(std::move(waiter));
    return true;
  });
  for (auto& waiter : due) {
    if (error) {
      waiter.completer.completeError(error);
    } else {
      waiter.completer.complete();
    }
  }
}

JsonFilePreferenceStore::JsonFilePreferenceStore(std::filesystem::path file)
    : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
  state_->load();
}

JsonFilePreferenceStore::~JsonFilePreferenceStore() { state_->saveBeforeDestruction(); }

std::optional<nlohmann::json> JsonFilePreferenceStore::get(const std::string& key) const {
  auto found = state_->values.find(key);
  if (found == state_->values.end()) return std::nullopt;
  return *found;
}

void JsonFilePreferenceStore::set(const std::string& key, nlohmann::json value) {
  auto found = state_->values.find(key);
  if (found != state_->values.end() && *found == value) return;
  state_->values[key] = std::move(value);
  state_->changed();
}

void JsonFilePreferenceStore::remove(const std::string& key) {
  if (state_->values.erase(key) != 0) state_->changed();
}

bool JsonFilePreferenceStore::contains(const std::string& key) const {
  return state_->values.contains(key);
}

std::vector<std::string> JsonFilePreferenceStore::keys() const {
  std::vector<std::string> result;
  result.reserve(state_->values.size());
  for (const auto& entry : state_->values.items()) result.push_back(entry.key());
  return result;
}

qtk::Future<void> JsonFilePreferenceStore::flush() {
  State& state = *state_;
  if (state.savedRevision >= state.revision && !state.writing && !state.writeQueued) {
    return qtk::Future<void>::ready();
  }
  qtk::Completer<void> completer;
  state.waiters.push_back({state.revision, completer});
  state.queueWrite();
  return completer.future();
}

const std::filesystem::path& JsonFilePreferenceStore::file() const { return state_->file; }

const std::optional<std::filesystem::path>& JsonFilePreferenceStore::setAsideFile() const {
  return state_->setAside;
}

}  // namespace quatrima::platform
