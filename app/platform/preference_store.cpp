/*
 * Turns the untyped JSON that the virtual get() returns into typed optionals, checking the kind
 * before each conversion so that a mismatch gives nothing instead of a thrown type error, and
 * opens the process-wide store.
 */
#include "app/platform/preference_store.h"

#include "app/platform/platform_folders.h"

namespace quatrima::platform {

std::optional<std::string> PreferenceStore::getString(const std::string& key) const {
  auto value = get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
  auto value = get(key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<int64_t> PreferenceStore::getInt(const std::string& key) const {
  auto value = get(key);
  // True for signed and unsigned integers alike, but not for floats: a stored 3.0 gives nothing.
  if (!value || !value->is_number_integer()) return std::nullopt;
  // Without this, 9223372036854775808 (INT64_MAX + 1) would convert to a negative number.
  if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return value->get<int64_t>();
}

std::optional<double> PreferenceStore::getDouble(const std::string& key) const {
  auto value = get(key);
  // Integers beyond 2^53 may lose precision in the conversion.
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::vector<std::string>> PreferenceStore::getStringList(const std::string& key) const {
  auto value = get(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> list;
  list.reserve(value->size());
  for (const auto& item : *value) {
    // One element of another kind rejects the whole list; an empty array still gives an empty
    // list.
    if (!item.is_string()) return std::nullopt;
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::filesystem::path defaultPreferencesFile() {
  return applicationSupportDirectory() / "preferences.json";
}

std::shared_ptr<PreferenceStore> processPreferenceStore() {
  // Initialisation of a function-local static is thread-safe, so concurrent first calls still open
  // the file once.
  static const std::shared_ptr<PreferenceStore> store =
      std::make_shared<JsonFilePreferenceStore>(defaultPreferencesFile());
  return store;
}

}  // namespace quatrima::platform
