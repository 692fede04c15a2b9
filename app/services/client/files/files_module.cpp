/*
 * Turns incoming file, listening, search and sound-stage frames into changes of the client state,
 * and passes peer-transfer frames on to the attached transfer service. A handler typically parses
 * its frame, drops it when it belongs to another channel or search, and hands a
 * QuatrimaStateChanges to the context. Sound-stage imports also keep their own fields here, which
 * success messages and server errors both settle through one setter. On dispose, uploads and live
 * sessions are ended before the event stream closes.
 */
#include "app/services/client/files/files_module.h"

#include <chrono>

#include "app/models/json_read.h"
#include "app/models/media_messages.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/profile_avatar_cache/profile_avatar_cache.h"

namespace quatrima {

// The handlers capture `this` and read `transfers_` when a frame arrives, so a service wired after
// registration is still the one used. The module must outlive the dispatcher's use of these
// handlers.
void FilesModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  // The transfers themselves run in the files subsystem, each from the whole frame.
  dispatcher.on("fileOffer", [this](const nlohmann::json& frame) { transfers_->receiveLiveFileOffer(frame); });
  dispatcher.on("fileOfferResponse",
                [this](const nlohmann::json& frame) { transfers_->receiveLiveFileOfferResponse(frame); });
  dispatcher.on("fileSignal", [this](const nlohmann::json& frame) { transfers_->receiveLiveFileSignal(frame); });
  dispatcher.on("fileTransferCancelled",
                [this](const nlohmann::json& frame) { transfers_->receiveLiveFileCancelled(frame); });
  dispatcher.on("channelFileDownloadRequest",
                [this](const nlohmann::json& frame) { transfers_->receiveChannelFileDownloadRequest(frame); });

  // Channel files: only the selected text channel's list is kept.
  dispatcher.on("channelFileShareList", [this](const nlohmann::json& frame) {
    ChannelFileShareListMessage list = ChannelFileShareListMessage::fromJson(frame);
    // A list for a channel the user has since left would otherwise replace the files of the one
    // now selected.
    if (list.channelId != context_.state().selectedChannelId()) return;
    QuatrimaStateChanges changes;
    changes.channelFileShares = ChannelFileShareList(std::move(list.shares));
    context_.update(changes);
  });
  dispatcher.on("channelFileShareAdded", [this](const nlohmann::json& frame) { handleChannelFileShareAdded(frame); });
  dispatcher.on("channelFileShareRemoved", [this](const nlohmann::json& frame) {
    const std::string shareId = json_read::readText(frame, {"shareId"});
    std::vector<ChannelFileShare> kept;
    // The remaining shares are copied into a new list that replaces the old one. With a, b, c
    // listed, removing b gives a, c; an id that is not listed leaves the same entries.
    for (const auto& share : context_.state().channelFileShares()) {
      if (share.id != shareId) kept.push_back(share);
    }
    QuatrimaStateChanges changes;
    changes.channelFileShares = ChannelFileShareList(std::move(kept));
    context_.update(changes);
  });

  // Shared listening and the music search.
  dispatcher.on("channelListeningState", [this](const nlohmann::json& frame) { handleChannelListeningState(frame); });
  dispatcher.on("youtubeSearchResults", [this](const nlohmann::json& frame) { handleSearchResults(frame); });
  dispatcher.on("youtubeSearchError", [this](const nlohmann::json& frame) { handleSearchError(frame); });
  for (const char* type : {"channelListeningControlRequestSent", "channelListeningControlRequestResult"}) {
    // Both message types only report on a listening request, so they share a handler that changes
    // nothing but the status line.
    dispatcher.on(type, [this](const nlohmann::json& frame) {
      context_.setStatusMessage(json_read::readText(frame, {"message"}, "Ortak Dinleme isteği güncellendi."));
    });
  }

  // The sound stage.
  dispatcher.on("soundStagePlay", [this](const nlohmann::json& frame) { transfers_->playIncomingSoundStage(frame); });
  dispatcher.on("soundStageClips", [this](const nlohmann::json& frame) {
    SoundStageClipsMessage clips = SoundStageClipsMessage::fromJson(frame);
    // The answer to requestSoundStageClips may arrive after the user has changed voice channel, so
    // the channel is compared again here.
    if (clips.channelId != context_.state().voiceChannelId()) return;
    QuatrimaStateChanges changes;
    changes.soundStageClips = SoundStageClipList(std::move(clips.clips));
    context_.update(changes);
  });
  dispatcher.on("soundStagePermission", [this](const nlohmann::json& frame) {
    context_.setStatusMessage(json_read::readTrueOnly(frame, {"allowed"}) ? "Ses Sahnesi oynatma yetkiniz açıldı."
                                                                          : "Ses Sahnesi oynatma yetkiniz kapatıldı.");
  });
  dispatcher.on("soundStageImportSuccess", [this](const nlohmann::json& frame) {
    // Ending the transfer also stops the watchdog, and the last argument raises the serial.
    setSoundStageTransfer(false, "youtube",
                          json_read::readText(frame, {"message"}, "YouTube sesi başarıyla içe aktarıldı."), 1.0, true,
                          true);
    // The imported clip is not added locally; the fresh list comes back as "soundStageClips".
    requestSoundStageClips();
  });
}

void FilesModule::handleChannelFileShareAdded(const nlohmann::json& frame) {
  const nlohmann::json* raw = json_read::firstPresent(frame, {"share"});
  // When no share is found an empty object is parsed in its place, and the empty-id test below is
  // what drops such a frame.
  const ChannelFileShare share = ChannelFileShare::fromJson(raw != nullptr ? json_read::asObject(*raw) : nlohmann::json::object());
  if (share.id.empty() || share.channelId != context_.state().selectedChannelId()) return;
  // A share listed again moves to the end with its new details.
  std::vector<ChannelFileShare> shares;
  // With a, b, c listed and b added again, the loop keeps a, c and the push gives a, c, b, so an
  // id is not listed twice.
  for (const auto& listed : context_.state().channelFileShares()) {
    if (listed.id != share.id) shares.push_back(listed);
  }
  shares.push_back(share);
  QuatrimaStateChanges changes;
  changes.channelFileShares = ChannelFileShareList(std::move(shares));
  context_.update(changes);
}

void FilesModule::handleChannelListeningState(const nlohmann::json& frame) {
  ChannelListeningStateMessage listening = ChannelListeningStateMessage::fromJson(frame);
  // The channel is tested before the state object: a frame for another channel is ignored even if
  // malformed, while one for the own channel without a state throws.
  if (listening.channelId != context_.state().voiceChannelId()) return;
  if (!listening.state) throw JsonTypeError("channelListeningState without a state object");
  // The listening panel adds the time passed since arrival to the reported position.
  (*listening.state)["_receivedAt"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          context_.scheduler().wallNow().time_since_epoch())
                                          .count();
  QuatrimaStateChanges changes;
  // The arrival time has to be written before this point, because the state is moved into an
  // immutable value here.
  changes.channelListening = ImmutableJson(std::move(*listening.state));
  context_.update(changes);
}

// Only the answer to the latest search is shown; an older one is dropped.
void FilesModule::handleSearchResults(const nlohmann::json& frame) {
  SearchResultsMessage results = SearchResultsMessage::fromJson(frame);
  // After searching "a" and then "ab", the results for "a" return here and leave the loading flag
  // alone, so it stays set until "ab" is answered.
  if (results.query != context_.state().youtubeSearchQuery()) return;
  QuatrimaStateChanges changes;
  changes.youtubeSearchLoading = false;
  changes.youtubeSearchQuery = results.query;
  changes.youtubeSearchResults = JsonList(std::move(results.results));
  context_.update(changes);
}

void FilesModule::handleSearchError(const nlohmann::json& frame) {
  const std::string query = json_read::readTrimmedText(frame, {"query"});
  // An error that names no query is taken to concern the current search; one naming a different
  // query is dropped like late results.
  if (!query.empty() && query != context_.state().youtubeSearchQuery()) return;
  QuatrimaStateChanges changes;
  changes.youtubeSearchLoading = false;
  changes.status = json_read::readText(frame, {"message"}, "YouTube araması tamamlanamadı.");
  context_.update(changes);
}

void FilesModule::requestSoundStageClips() {
  const auto& channel = context_.state().voiceChannelId();
  if (!channel.has_value()) return;
  context_.send({{"type", "listSoundStageClips"}, {"channelId", *channel}});
}

// The cache is one instance for the whole process. It gets the context's server address, not
// `httpOrigin_`, but shares the root file set by useHttpOrigin, which must therefore be wired
// first.
void FilesModule::configureAvatarCache(const std::string& token, const std::optional<std::string>& accountId) {
  ProfileAvatarCache::instance().configure(AvatarServer{context_.serverUrl(), trustedRootPem_}, token, accountId);
}

void FilesModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) {
  // A failure of a running sound-stage transfer ends it and shows the text there.
  const bool soundStageFailure =
      soundStageTransferActive_ && (error.code.find("youtube") != std::string::npos ||
                                    error.code.find("sound_stage") != std::string::npos ||
                                    soundStageTransferKind_ == "youtube");
  // While a "youtube" transfer is active any error code counts as its failure. For another kind
  // the code must contain "youtube" or "sound_stage"; with no active transfer none does.
  if (!soundStageFailure) return;
  // The kind is passed by reference to the very member the setter assigns; assigning a string to
  // itself leaves it unchanged.
  setSoundStageTransfer(false, soundStageTransferKind_, outcome.text, std::nullopt, false, true);
  outcome.shown = true;
}

void FilesModule::onSessionEnded(SessionEndReason reason) {
  // Other reasons for the session's end leave running transfers alone.
  if (reason == SessionEndReason::revoked || reason == SessionEndReason::accountDeleted) closeAllFileTransfers();
}

void FilesModule::dispose() {
  cancelUploads();
  // The published channel files are withdrawn and their picked files released.
  std::vector<std::string> picked;
  // The file ids are collected before the map is cleared, as they are needed for the release
  // afterwards.
  for (const auto& [shareId, fileId] : publishedChannelFiles_) picked.push_back(fileId);
  publishedChannelFiles_.clear();
  releaseUnusedPickedTransferFiles(std::move(picked));
  soundStageWatchdog_.cancel();
  // The sound-stage player is taken out of service.
  ++soundStagePlayToken_;
  closeAllFileTransfers();
  // The stream closes last because live sessions emit their events into it through emitTransfer.
  fileTransferEvents_.close();
}

void FilesModule::cancelUploads() {
  // The hooks are moved to a local map first: a cancel may resume its upload, which erases its own
  // entry from the member and would disturb a loop over it. The clear makes the moved-from map
  // certainly empty.
  auto hooks = std::move(uploadCancelHooks_);
  uploadCancelHooks_.clear();
  for (auto& [id, cancel] : hooks) {
    if (cancel) cancel();
  }
}

qtk::Future<void> FilesModule::closeAllFileTransfers() {
  // Calling this after uploads were already cancelled, as dispose does, finds an empty map and
  // does nothing.
  cancelUploads();
  live_.closeAll();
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
  // The status line is set last, so whoever reacts to it already sees the new transfer fields.
  context_.setStatusMessage(message);
}

}  // namespace quatrima
