// The folder received files are saved to: the one the user picked in the settings
// ("receivedFileDownloadDirectory"), else the desktop's Downloads folder.
#pragma once

#include <optional>
#include <string>

#include "app/services/client/core/client_context.h"
#include "toolkit/async/future.h"

namespace quatrima {

inline constexpr const char* kDownloadDirectoryKey = "receivedFileDownloadDirectory";

class ReceivedFileDownloads {
 public:
  explicit ReceivedFileDownloads(ClientContext& context) : context_(context) {}

  // The picked folder when one is stored, else the desktop's Downloads folder when it exists;
  // fails with a StateError saying to pick one when neither is there.
  qtk::Future<std::string> directory() const;
  // Stores the picked folder (none removes it); fails with the StateError "İndirme klasörü
  // kaydedilemedi." when the preferences cannot be written.
  qtk::Future<void> saveDirectory(std::optional<std::string> path);

 private:
  ClientContext& context_;
};

}  // namespace quatrima
