// Files: stored chat-file uploads, peer file offers received over data channels, and channel
// files published for peer download.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientFileTransfer {
 public:
  explicit QuatrimaClientFileTransfer(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // Cancels a running upload, by transfer id.
  std::map<std::string, std::function<void()>> uploadCancelHooks;
  // Channel files this desktop publishes, by share id: the picked file each one serves.
  std::map<std::string, std::string> publishedChannelFiles;

  // Dispose, first thing after marking the client disposed: every upload is cancelled.
  void _cancelUploadsForDispose();
  // Dispose: the published channel files are withdrawn and their picked files released.
  void _releasePublishedChannelFiles();
  // Ends every live file session (deleting partial files) and every upload.
  qtk::Future<void> _closeAllFileTransfers();
  // Releases picked files no published file and no live session still uses.
  qtk::Future<void> releaseUnusedPickedTransferFiles(std::vector<std::string> ids);

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
