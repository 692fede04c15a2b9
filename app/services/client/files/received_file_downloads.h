// The folder received files are saved to: the one the user picked in the settings
// ("receivedFileDownloadDirectory"), else the desktop's Downloads folder; and the reservation of
// a fresh file in it for each download.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/services/client/core/client_context.h"
#include "toolkit/async/future.h"

namespace quatrima {

inline constexpr const char* kDownloadDirectoryKey = "receivedFileDownloadDirectory";

// A file created empty for one download. The descriptor is the one the reservation created
// (never reopened by name, so a link planted at the path afterwards is never followed); the
// download writes through it. Dropping the last copy closes it; `discard` also deletes the file.
class ReservedDownload {
 public:
  ReservedDownload(std::string path, int descriptor);
  ~ReservedDownload();
  ReservedDownload(const ReservedDownload&) = delete;
  ReservedDownload& operator=(const ReservedDownload&) = delete;

  const std::string& path() const { return path_; }
  // -1 once closed.
  int descriptor() const { return descriptor_; }
  // Closes the descriptor (the file stays); harmless twice.
  void close();
  // Closes and deletes the file, ignoring failures: a failed or cancelled download leaves nothing.
  void discard();

 private:
  std::string path_;
  int descriptor_;
};

class ReceivedFileDownloads {
 public:
  explicit ReceivedFileDownloads(ClientContext& context) : context_(context) {}

  // The picked folder when one is stored, else the desktop's Downloads folder when it exists;
  // fails with a StateError saying to pick one when neither is there.
  qtk::Future<std::string> directory() const;
  // Stores the picked folder (none removes it); fails with the StateError "İndirme klasörü
  // kaydedilemedi." when the preferences cannot be written.
  qtk::Future<void> saveDirectory(std::optional<std::string> path);

  // Creates the folder when missing and in it a new empty file for `fileName` (cleaned; "name
  // (n).ext" when taken), created exclusively and without following links, so two reservations,
  // in this process or another, never get the same file. Fails with the folder's StateError or
  // a StateError naming what the file system refused.
  qtk::Future<std::shared_ptr<ReservedDownload>> destination(std::string fileName) const;

 private:
  ClientContext& context_;
};

// Reserves `fileName` in `folder` as destination() does, on the calling thread.
std::shared_ptr<ReservedDownload> reserveDownloadIn(const std::string& folder, const std::string& fileName);

}  // namespace quatrima
