// Key-value preferences: device id, settings, queued messages, drafts and the like.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/async/future.h"

namespace quatrima::platform {

// Reads come from memory; a write is visible to the next read at once and reaches the disk
// later. Keys are free text, values any JSON.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual std::optional<nlohmann::json> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, nlohmann::json value) = 0;
  virtual void remove(const std::string& key) = 0;
  virtual bool contains(const std::string& key) const = 0;
  virtual std::vector<std::string> keys() const = 0;
  // Completes once every change made before the call is stored; fails when storing failed.
  virtual qtk::Future<void> flush() = 0;

  // Typed reads: nothing when the key is missing or holds another kind of value.
  std::optional<std::string> getString(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;
  std::optional<int64_t> getInt(const std::string& key) const;
  std::optional<double> getDouble(const std::string& key) const;  // integers widen
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
};

// Preferences kept as one JSON object in one file. The file is read once, here; writes are
// coalesced and run on the files worker pool, one at a time and in order, so an older snapshot never
// lands after a newer one. Several processes may share the file: a write takes an advisory lock
// ("<name>.lock"), re-reads the file and applies only the keys this process changed, so the
// others' keys survive (values the others change later are not seen until the next start).
// The destructor waits for a running write and then writes whatever is still unsaved, since at
// exit the loop no longer runs. A file that cannot be read or parsed (or nests deeper than
// json_read::kMaxJsonDepth) is renamed to "<name>.corrupt-<UTC timestamp>" and the store starts
// empty. Temporary files of crashed writers are removed at start once they are ten minutes old.
class JsonFilePreferenceStore final : public PreferenceStore {
 public:
  explicit JsonFilePreferenceStore(std::filesystem::path file);
  ~JsonFilePreferenceStore() override;
  JsonFilePreferenceStore(const JsonFilePreferenceStore&) = delete;
  JsonFilePreferenceStore& operator=(const JsonFilePreferenceStore&) = delete;

  std::optional<nlohmann::json> get(const std::string& key) const override;
  void set(const std::string& key, nlohmann::json value) override;
  void remove(const std::string& key) override;
  bool contains(const std::string& key) const override;
  std::vector<std::string> keys() const override;
  qtk::Future<void> flush() override;

  const std::filesystem::path& file() const;
  // Where an unreadable file found at start was moved, if that happened.
  const std::optional<std::filesystem::path>& setAsideFile() const;

 private:
  struct State;
  // Shared with the pending write, which finishes even when the store is destroyed first.
  std::shared_ptr<State> state_;
};

// preferences.json in the application support folder.
std::filesystem::path defaultPreferencesFile();

// The app's one store on defaultPreferencesFile(), opened (and read) on first use. Everything in
// the process shares it, so every reader sees every change made in the process at once.
std::shared_ptr<PreferenceStore> processPreferenceStore();

}  // namespace quatrima::platform
