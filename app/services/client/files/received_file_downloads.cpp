#include "app/services/client/files/received_file_downloads.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "app/models/state_error.h"
#include "app/platform/preference_store.h"

namespace quatrima {
namespace {

constexpr const char* kNoFolder = "Downloads klasörü bulunamadı. Ayarlardan bir indirme klasörü seç.";
constexpr const char* kSaveFailed = "İndirme klasörü kaydedilemedi.";

}  // namespace

qtk::Future<std::string> ReceivedFileDownloads::directory() const {
  if (const platform::PreferenceStore* preferences = context_.preferences()) {
    const std::optional<std::string> picked = preferences->getString(kDownloadDirectoryKey);
    if (picked && !picked->empty()) return qtk::Future<std::string>::ready(*picked);
  }
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    std::error_code error;
    if (std::filesystem::is_directory(downloads, error)) return qtk::Future<std::string>::ready(downloads);
  }
  return qtk::Future<std::string>::failed(std::make_exception_ptr(StateError(kNoFolder)));
}

qtk::Future<void> ReceivedFileDownloads::saveDirectory(std::optional<std::string> path) {
  platform::PreferenceStore& preferences = context_.openPreferences();
  if (path) {
    preferences.set(kDownloadDirectoryKey, *path);
  } else {
    preferences.remove(kDownloadDirectoryKey);
  }
  const qtk::Future<void> stored = preferences.flush();
  try {
    co_await stored;
  } catch (...) {
    throw StateError(kSaveFailed);
  }
}

}  // namespace quatrima
