// Test doubles of the platform services: preferences and secrets kept in memory, and a process
// launcher that records its calls and answers with scripted results. Tests only; the program
// never links them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/platform/preference_store.h"
#include "app/platform/process_launcher.h"
#include "app/platform/secure_store.h"

namespace quatrima::platform {

// Preferences in a map; flush() completes at once unless a test answers it.
class InMemoryPreferenceStore final : public PreferenceStore {
 public:
  explicit InMemoryPreferenceStore(std::map<std::string, nlohmann::json> initial = {});

  // What flush() answers from now on, e.g. a write held or failed; an empty function restores
  // the write that completes at once.
  void answerFlush(std::function<qtk::Future<void>()> answer) { answerFlush_ = std::move(answer); }

  std::optional<nlohmann::json> get(const std::string& key) const override;
  void set(const std::string& key, nlohmann::json value) override;
  void remove(const std::string& key) override;
  bool contains(const std::string& key) const override;
  std::vector<std::string> keys() const override;
  qtk::Future<void> flush() override;

 private:
  std::map<std::string, nlohmann::json> values_;
  std::function<qtk::Future<void>()> answerFlush_;
};

// Secrets in a map; `setUnavailable(true)` makes every operation fail as a
// missing Secret Service would.
class InMemorySecureStore final : public SecureStore {
 public:
  qtk::Future<std::optional<std::string>> read(std::string key) override;
  qtk::Future<void> write(std::string key, std::string value) override;
  qtk::Future<void> remove(std::string key) override;

  void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
  bool unavailable_ = false;
};

// Records every call and answers with scripted results.
class FakeProcessLauncher final : public ProcessLauncher {
 public:
  struct Call {
    std::vector<std::string> argv;
    ProcessOptions options;
    bool detached = false;
  };

  qtk::Future<ProcessResult> run(std::vector<std::string> argv, ProcessOptions options = {}) override;
  bool launchDetached(const std::vector<std::string>& argv) override;

  // Results for `program` (argv[0]), used in order; after they run out, the default result.
  void enqueueResult(const std::string& program, ProcessResult result);
  // Answer to unscripted runs; by default an exit status of 0 with no output.
  void setDefaultResult(ProcessResult result) { defaultResult_ = std::move(result); }
  // What launchDetached returns for `program`; true unless set.
  void setDetachedStarts(const std::string& program, bool starts) { detachedStarts_[program] = starts; }

  // Runs of `program` stay running (their futures pending) until releaseHeld().
  void holdRuns(const std::string& program) { held_[program]; }
  // Ends every held run with the default result.
  void releaseHeld();

  const std::vector<Call>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
  std::map<std::string, std::vector<qtk::Completer<ProcessResult>>> held_;
  std::map<std::string, std::deque<ProcessResult>> scripted_;
  std::map<std::string, bool> detachedStarts_;
  ProcessResult defaultResult_{.exitStatus = 0};
};

}  // namespace quatrima::platform
