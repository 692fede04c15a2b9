/*
 * Finds the download folder and creates the file that a transfer will be written to. The folder
 * comes from the saved preference or else from the desktop's Downloads directory. A reservation is
 * a real, empty file created at once under a free name, so two downloads cannot end up with the
 * same one. Its owner must call discard to delete it, as destruction only closes it.
 */
#include "app/services/client/files/received_file_downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/models/state_error.h"
#include "app/platform/preference_store.h"
#include "app/services/client/files/received_file_names.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

constexpr const char* kNoFolder = "Downloads klasörü bulunamadı. Ayarlardan bir indirme klasörü seç.";
constexpr const char* kSaveFailed = "İndirme klasörü kaydedilemedi.";
constexpr const char* kNotCreated = "İndirme dosyası oluşturulamadı: ";
// Enough for every sensible folder; a folder that full is reported instead of searched on.
constexpr int kMaxCandidates = 10'000;

}  // namespace

ReservedDownload::ReservedDownload(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

ReservedDownload::~ReservedDownload() { close(); }

void ReservedDownload::close() {
  // A negative descriptor means closed, so repeated calls do nothing and cannot close a number
  // that has been reused since.
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
}

// Deletes the path even if the file was closed earlier, so it must not be called on a download
// that is to be kept.
void ReservedDownload::discard() {
  close();
  ::unlink(path_.c_str());
}

qtk::Future<std::string> ReceivedFileDownloads::directory() const {
  if (const platform::PreferenceStore* preferences = context_.preferences()) {
    const std::optional<std::string> picked = preferences->getString(kDownloadDirectoryKey);
    // Returned without checking that the folder exists, since reserveDownloadIn creates missing
    // folders. The system folder below must already be there.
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
    // Without a saved path, directory() falls back to the system folder.
    preferences.remove(kDownloadDirectoryKey);
  }
  const qtk::Future<void> stored = preferences.flush();
  try {
    co_await stored;
  } catch (...) {
    throw StateError(kSaveFailed);
  }
}

qtk::Future<std::shared_ptr<ReservedDownload>> ReceivedFileDownloads::destination(std::string fileName) const {
  auto finding = directory();
  const std::string folder = co_await finding;
  // Creating folders and files may block, so it runs on the file worker with its own copies of
  // both strings.
  auto reserving = qtk::runOnFileWorker([folder, fileName] { return reserveDownloadIn(folder, fileName); });
  std::shared_ptr<ReservedDownload> reserved = co_await reserving;
  co_return reserved;
}

std::shared_ptr<ReservedDownload> reserveDownloadIn(const std::string& folder, const std::string& fileName) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw StateError(kNotCreated + error.message());
  // Every name is tried relative to this one open folder, even if the path comes to mean another
  // folder meanwhile.
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) throw StateError(kNotCreated + std::string(std::strerror(errno)));
  const NameParts parts = splitFileName(safeReceivedFileName(fileName));
  for (int n = 0; n < kMaxCandidates; ++n) {
    const std::string name = numberedFileName(parts, n);
    // Exclusive and without following links: whatever already stands at the name (a file, a
    // folder, a link, even a dangling one) makes the next number be tried. Never executable.
    const int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file >= 0) {
      ::close(directory);
      return std::make_shared<ReservedDownload>((std::filesystem::path(folder) / name).string(), file);
    }
    // Only a taken name leads to the next number; an error such as denied access would recur for
    // each name.
    if (errno != EEXIST) {
      // Saved before the close below, which may change errno.
      const std::string reason = std::strerror(errno);
      ::close(directory);
      throw StateError(kNotCreated + reason);
    }
  }
  ::close(directory);
  throw StateError(kNotCreated + std::string("klasörde boş ad kalmadı"));
}

}  // namespace quatrima
