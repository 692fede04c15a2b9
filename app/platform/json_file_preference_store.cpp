#include <glib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "app/models/json_read.h"
#include "app/platform/atomic_file.h"
#include "app/platform/file_lock.h"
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

// Keys this process changed, with their new values (nothing for a removed key).
using KeyChanges = std::map<std::string, std::optional<nlohmann::json>>;

// How long another process may keep the file locked before a save gives up. Holders only read
// and write one small file; this bounds the wait behind a stopped process.
constexpr std::chrono::milliseconds kLockPatience{10000};
// A start-up waits less: it runs on the loop, and skipping the clean-up costs nothing.
constexpr std::chrono::milliseconds kStartLockPatience{1000};
// A temporary file untouched this long is a crashed writer's. Writers that take the lock never
// leave one while the lock is free; the age also spares a writer that does not lock.
constexpr std::chrono::minutes kLeftoverAge{10};

std::filesystem::path lockFileOf(const std::filesystem::path& file) {
  return file.string() + ".lock";
}

// The object in `file`, or nothing when it is missing or unreadable.
std::optional<nlohmann::json> readStoredObject(const std::filesystem::path& file) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &raw, &length, nullptr)) return std::nullopt;
  auto parsed = json_read::parseDepthLimited(std::string_view(raw, length));
  g_free(raw);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

std::string fileText(const nlohmann::json& values) {
  // Invalid UTF-8 in a key or value must not make every later save fail: it becomes U+FFFD.
  std::string text = values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

// The save: under the lock, the file as it is now (another process may have written since) with
// this process's changed keys applied on top; its other keys stay as that process left them.
// Only when the file is missing or unreadable does this process's whole view stand in for it.
void mergeChangesIntoFile(const std::filesystem::path& file, const KeyChanges& changes,
                          const nlohmann::json& wholeView) {
  ExclusiveFileLock lock(lockFileOf(file), kLockPatience);
  nlohmann::json merged = readStoredObject(file).value_or(wholeView);
  for (const auto& [key, value] : changes) {
    if (value) {
      merged[key] = *value;
    } else {
      merged.erase(key);
    }
  }
  writeFileAtomically(file, fileText(merged));
}

}  // namespace

struct JsonFilePreferenceStore::State : std::enable_shared_from_this<State> {
  struct FlushWaiter {
    uint64_t revision;
    qtk::Completer<void> completer;
  };
  // One save on a worker. The destructor waits on `done` (set by the worker); the loop learns the
  // outcome from the worker's posted result, unless the destructor took it in first.
  struct RunningWrite {
    uint64_t revision = 0;
    std::set<std::string> keys;
    std::atomic<bool> done{false};
    bool succeeded = false;  // written by the worker before `done`
    bool absorbed = false;   // loop thread only
  };

  std::filesystem::path file;
  nlohmann::json values = nlohmann::json::object();
  std::optional<std::filesystem::path> setAside;
  // Set when an unreadable file could not be moved away: writing would destroy it.
  bool persistBlocked = false;

  uint64_t revision = 0;       // bumped by every change
  uint64_t savedRevision = 0;  // the newest revision known to be on disk
  bool writeQueued = false;    // a write waits for the next loop turn
  std::set<std::string> changedKeys;     // changed since the last write started
  std::shared_ptr<RunningWrite> running;  // the write on a worker, if any
  std::vector<FlushWaiter> waiters;

  void load();
  void keepUnreadableFileAside(std::string_view reason);
  void changed(const std::string& key);
  void queueWrite();
  void startWrite();
  KeyChanges takeChanges(const std::set<std::string>& keys) const;
  void absorb(RunningWrite& write, bool succeeded);
  void saveBeforeDestruction();
  void finishWrite(const std::shared_ptr<RunningWrite>& write, std::exception_ptr error);
  void settleWaiters(uint64_t upTo, std::exception_ptr error);
};

void JsonFilePreferenceStore::State::load() {
  g_mkdir_with_parents(file.parent_path().c_str(), 0700);
  // Under the lock no other writer of this file is half-way, so leftovers can be judged. When the
  // lock stays taken the clean-up waits for another start; reading needs no lock, since every
  // writer replaces the file whole.
  std::optional<ExclusiveFileLock> lock;
  try {
    lock.emplace(lockFileOf(file), kStartLockPatience);
    removeAtomicWriteLeftovers(file, kLeftoverAge);
  } catch (const FileWriteError& error) {
    g_warning("Preferences: %s; old temporary files stay for now", error.what());
  }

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
  std::string failure;
  auto parsed = json_read::parseDepthLimited(std::string_view(raw, length), &failure);
  g_free(raw);
  if (!parsed || !parsed->is_object()) {
    keepUnreadableFileAside(parsed ? "not a JSON object" : failure);
    return;
  }
  values = std::move(*parsed);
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

void JsonFilePreferenceStore::State::changed(const std::string& key) {
  ++revision;
  changedKeys.insert(key);
  queueWrite();
}

// Many changes in one loop turn end in one write; while a write runs, the next one waits for it.
void JsonFilePreferenceStore::State::queueWrite() {
  if (writeQueued || running) return;
  writeQueued = true;
  qtk::Scheduler::current().post([self = shared_from_this()] { self->startWrite(); });
}

KeyChanges JsonFilePreferenceStore::State::takeChanges(const std::set<std::string>& keys) const {
  KeyChanges changes;
  for (const std::string& key : keys) {
    const auto found = values.find(key);
    changes.emplace(key, found == values.end() ? std::nullopt : std::optional(*found));
  }
  return changes;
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
  auto write = std::make_shared<RunningWrite>();
  write->revision = revision;
  write->keys = std::exchange(changedKeys, {});
  running = write;
  // On the files pool: no other job can hold a save back, and the destructor, which waits for
  // it at exit, never waits for anything else.
  qtk::runOnFileWorker<void>([target = file, changes = takeChanges(write->keys), wholeView = values,
                              write] {
    try {
      mergeChangesIntoFile(target, changes, wholeView);
      write->succeeded = true;
    } catch (...) {
      write->done.store(true, std::memory_order_release);
      write->done.notify_all();
      throw;
    }
    write->done.store(true, std::memory_order_release);
    write->done.notify_all();
  }).then([self = shared_from_this(), write](const qtk::Future<void>& done) {
    self->finishWrite(write, done.error());
  });
}

// Takes in the outcome of a finished write, once: after a failure its keys count as changed
// again, so the next write carries them (with their newest values).
void JsonFilePreferenceStore::State::absorb(RunningWrite& write, bool succeeded) {
  write.absorbed = true;
  if (running.get() == &write) running.reset();
  if (succeeded) {
    savedRevision = std::max(savedRevision, write.revision);
  } else {
    changedKeys.insert(write.keys.begin(), write.keys.end());
  }
}

// At exit the process-wide store is destroyed after the loop has stopped, so neither a queued
// write nor the follow-up of a running one would ever start. A running write is waited for
// (writing beside it could let its older snapshot land last), then everything still unsaved is
// written here, at once.
void JsonFilePreferenceStore::State::saveBeforeDestruction() {
  if (running) {
    const std::shared_ptr<RunningWrite> write = running;
    write->done.wait(false, std::memory_order_acquire);
    absorb(*write, write->succeeded);
  }
  if (persistBlocked || changedKeys.empty()) return;
  try {
    mergeChangesIntoFile(file, takeChanges(std::exchange(changedKeys, {})), values);
    savedRevision = revision;
  } catch (const std::exception& failure) {
    logWarning(std::string("Saving preferences failed: ") + failure.what());
  }
}

void JsonFilePreferenceStore::State::finishWrite(const std::shared_ptr<RunningWrite>& write,
                                                 std::exception_ptr error) {
  if (write->absorbed) {
    // The destructor already took this write in and saved what followed it.
    settleWaiters(savedRevision, nullptr);
    if (revision > savedRevision) queueWrite();
    return;
  }
  absorb(*write, !error);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      logWarning(std::string("Saving preferences failed: ") + failure.what());
    } catch (...) {
      logWarning("Saving preferences failed");
    }
  }
  settleWaiters(write->revision, error);
  // Changes made while this write ran still need their own. After a failure the rest stays
  // unsaved until the next change or flush tries again, so a broken disk is not hammered.
  if (revision > write->revision) queueWrite();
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
  state_->changed(key);
}

void JsonFilePreferenceStore::remove(const std::string& key) {
  if (state_->values.erase(key) != 0) state_->changed(key);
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
  if (state.savedRevision >= state.revision && !state.running && !state.writeQueued) {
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
