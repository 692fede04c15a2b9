/*
 * Gives the handled file messages handlers that do nothing, and ends uploads by running their
 * cancel hooks, both on dispose and when the file transfers are closed. The hooks and the
 * published files live in public maps, which are emptied before their contents are acted on.
 */
#include "app/services/parts/quatrima_client_file_transfer.h"

#include <nlohmann/json.hpp>

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

void QuatrimaClientFileTransfer::registerHandlers(MessageDispatcher& dispatcher) {
  // The file messages arrive with file transfers; until then they change nothing.
  for (const char* type : {"fileOffer", "fileOfferResponse", "fileSignal", "fileTransferCancelled",
                           "channelFileShareList", "channelFileShareAdded", "channelFileShareRemoved",
                           "channelFileDownloadRequest"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

void QuatrimaClientFileTransfer::_cancelUploadsForDispose() {
  // The hooks are moved to a local map first, so one that changes `uploadCancelHooks` while it
  // runs cannot disturb this loop. The clear() is needed because a moved-from map need not be
  // empty.
  auto hooks = std::move(uploadCancelHooks);
  uploadCancelHooks.clear();
  for (auto& [id, cancel] : hooks) {
    if (cancel) cancel();
  }
}

void QuatrimaClientFileTransfer::_releasePublishedChannelFiles() {
  std::vector<std::string> picked;
  for (const auto& [shareId, fileId] : publishedChannelFiles) picked.push_back(fileId);
  publishedChannelFiles.clear();
  releaseUnusedPickedTransferFiles(std::move(picked));
}

qtk::Future<void> QuatrimaClientFileTransfer::_closeAllFileTransfers() {
  auto hooks = std::move(uploadCancelHooks);
  uploadCancelHooks.clear();
  for (auto& [id, cancel] : hooks) {
    if (cancel) cancel();
  }
  return qtk::Future<void>::ready();
}

qtk::Future<void> QuatrimaClientFileTransfer::releaseUnusedPickedTransferFiles(std::vector<std::string>) {
  return qtk::Future<void>::ready();
}

}  // namespace quatrima
