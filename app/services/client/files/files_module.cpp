#include "app/services/client/files/files_module.h"

#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {

void FilesModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  // The file, listening and sound-stage messages arrive with their handlers; until then they
  // change nothing.
  for (const char* type :
       {"fileOffer", "fileOfferResponse", "fileSignal", "fileTransferCancelled", "channelFileShareList",
        "channelFileShareAdded", "channelFileShareRemoved", "channelFileDownloadRequest", "channelListeningState",
        "youtubeSearchResults", "youtubeSearchError", "channelListeningControlRequestSent",
        "channelListeningControlRequestResult", "soundStagePlay", "soundStageClips", "soundStagePermission",
        "soundStageImportSuccess"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

void FilesModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) {
  // A failure of a running sound-stage transfer ends it and shows the text there.
  const bool soundStageFailure =
      soundStageTransferActive_ && (error.code.find("youtube") != std::string::npos ||
                                    error.code.find("sound_stage") != std::string::npos ||
                                    soundStageTransferKind_ == "youtube");
  if (!soundStageFailure) return;
  setSoundStageTransfer(false, soundStageTransferKind_, outcome.text, std::nullopt, false, true);
  outcome.shown = true;
}

void FilesModule::onSessionEnded(SessionEndReason reason) {
  if (reason == SessionEndReason::revoked || reason == SessionEndReason::accountDeleted) closeAllFileTransfers();
}

void FilesModule::dispose() {
  cancelUploads();
  // The published channel files are withdrawn and their picked files released.
  std::vector<std::string> picked;
  for (const auto& [shareId, fileId] : publishedChannelFiles_) picked.push_back(fileId);
  publishedChannelFiles_.clear();
  releaseUnusedPickedTransferFiles(std::move(picked));
  soundStageWatchdog_.cancel();
  // The sound-stage player is taken out of service.
  ++soundStagePlayToken_;
  closeAllFileTransfers();
  fileTransferEvents_.close();
}

void FilesModule::cancelUploads() {
  auto hooks = std::move(uploadCancelHooks_);
  uploadCancelHooks_.clear();
  for (auto& [id, cancel] : hooks) {
    if (cancel) cancel();
  }
}

qtk::Future<void> FilesModule::closeAllFileTransfers() {
  cancelUploads();
  return qtk::Future<void>::ready();
}

qtk::Future<void> FilesModule::releaseUnusedPickedTransferFiles(std::vector<std::string>) {
  return qtk::Future<void>::ready();
}

void FilesModule::setSoundStageTransfer(bool active, const std::string& kind, const std::string& message,
                                        std::optional<double>, std::optional<bool>, bool announce) {
  soundStageTransferActive_ = active;
  soundStageTransferKind_ = kind;
  soundStageTransferMessage_ = message;
  if (!active) soundStageWatchdog_.cancel();
  if (announce) ++soundStageTransferSerial_;
  context_.setStatusMessage(message);
}

}  // namespace quatrima
