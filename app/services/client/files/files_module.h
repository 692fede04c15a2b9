// Files and shared media: stored chat-file uploads, peer file offers, channel files published
// for peer download, shared listening, the sound stage, and the avatar cache's session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services/client/core/client_events.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/files/file_transfer_service.h"
#include "app/services/client/files/live_file_sessions.h"
#include "app/services/client/files/received_file_downloads.h"
#include "app/services/client/files/stored_file_http.h"
#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class FilesModule final : public ClientModule {
 public:
  explicit FilesModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "files"; }

  // Progress of every upload, download and incoming offer.
  qtk::BroadcastStream<LiveFileTransferEvent>& fileTransferEvents() { return fileTransferEvents_; }

  // A sound-stage upload or import runs, of which kind ("youtube", ...), and its last message.
  bool soundStageTransferActive() const { return soundStageTransferActive_; }
  const std::string& soundStageTransferKind() const { return soundStageTransferKind_; }
  const std::string& soundStageTransferMessage() const { return soundStageTransferMessage_; }
  std::int64_t soundStageTransferSerial() const { return soundStageTransferSerial_; }

  // The folder received files go to, read and picked in the settings.
  ReceivedFileDownloads& downloads() { return downloads_; }

  // Asks for the sound-stage clips of the own voice channel; nothing outside voice.
  void requestSoundStageClips();

  // ---- Files other clients offer computer to computer (received only).
  // The offers waiting for an answer, in arrival order.
  const std::vector<LiveFileOffer>& pendingLiveFileOffers() const { return live_.pendingOffers(); }
  // A screen starts asking the user about the offer: no other screen asks again.
  void acknowledgeLiveFileOffer(const std::string& transferId) { live_.acknowledge(transferId); }
  // Receives the offered file into `file` (reserved with downloads().destination()).
  qtk::Future<void> acceptLiveFileOffer(LiveFileOffer offer, std::shared_ptr<ReservedDownload> file);
  void rejectLiveFileOffer(const LiveFileOffer& offer) { live_.reject(offer); }
  // Cancels the upload or the live transfer under the id; nothing for an unknown id.
  qtk::Future<void> cancelLiveFileTransfer(std::string transferId);
  // Opens a received file, or its folder, with the desktop's handler; failures go to the status
  // line. A file that could run as a program opens its folder instead.
  qtk::Future<void> openReceivedFile(std::string path);
  qtk::Future<void> showReceivedFileInFolder(std::string path);

  // ---- Files kept on the server for a chat message (24 hours).
  // Uploads the file to the selected room channel.
  qtk::Future<void> publishChannelFile(std::string path);
  // Uploads the file for the friend `recipientId` (a stored chat file, not a peer offer).
  qtk::Future<void> offerLiveFile(std::string path, std::string recipientId);
  // Exactly one of the two is given. Emits the upload's events; fails with the Turkish reason.
  qtk::Future<void> uploadStoredChatFile(std::string path, std::optional<std::string> channelId,
                                         std::optional<std::string> recipientId);
  // The file's current record and, while it can be fetched, its ticket's addresses.
  qtk::Future<StoredFileAccess> storedFileAccess(std::string id);
  // Saves a stored file's content into the download folder: "Kaydedildi: " and the path.
  qtk::Future<std::string> downloadStoredFile(std::string address, std::string name, std::int64_t size);
  // Releases picked files nothing uses any more (nothing to release on this desktop).
  qtk::Future<void> releaseUnusedPickedTransferFiles(std::vector<std::string> ids);

  // Points the process's avatar cache at this client's server and session (an empty token:
  // signed out). The core calls it whenever the session token changes.
  void configureAvatarCache(const std::string& token, const std::optional<std::string>& accountId);

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // The file transfers and sound-stage player the handlers use; the facade wires them.
  void useFileTransfers(FileTransferService& transfers) { transfers_ = &transfers; }
  // The engine live transfers connect on, and the ICE freshness every connection waits for.
  void useMediaEngine(std::shared_ptr<media::MediaEngine> engine, std::function<qtk::Future<void>()> ensureFreshIce);
  // Where the chat-file store is and which root its TLS trusts.
  void useHttpOrigin(std::function<std::string()> origin, std::filesystem::path trustedRootPem) {
    httpOrigin_ = std::move(origin);
    trustedRootPem_ = std::move(trustedRootPem);
  }

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;

  void handleChannelFileShareAdded(const nlohmann::json& frame);
  void handleChannelListeningState(const nlohmann::json& frame);
  void handleSearchResults(const nlohmann::json& frame);
  void handleSearchError(const nlohmann::json& frame);

  // Calls every upload's cancel callback once and forgets them.
  void cancelUploads();
  // Ends every live file session (deleting partial files) and every upload.
  qtk::Future<void> closeAllFileTransfers();
  void emitTransfer(LiveFileTransferEvent event);
  qtk::Future<void> receivedFileAction(std::string path, bool folder);
  // Sets the sound-stage transfer fields, shows `message` and notifies.
  void setSoundStageTransfer(bool active, const std::string& kind, const std::string& message,
                             std::optional<double> progress = std::nullopt,
                             std::optional<bool> succeeded = std::nullopt, bool announce = false);

  ClientContext& context_;
  ReceivedFileDownloads downloads_{context_};
  qtk::BroadcastStream<LiveFileTransferEvent> fileTransferEvents_;
  LiveFileSessions live_{context_, LiveFileSessions::Ports{.emit = [this](LiveFileTransferEvent event) {
                                                          emitTransfer(std::move(event));
                                                        }}};
  FileTransferService* transfers_ = &live_;
  std::function<std::string()> httpOrigin_;
  std::filesystem::path trustedRootPem_;
  // Cancels a running upload, by transfer id.
  std::map<std::string, std::function<void()>> uploadCancelHooks_;
  // Channel files this desktop publishes, by share id: the picked file each one serves.
  std::map<std::string, std::string> publishedChannelFiles_;
  bool soundStageTransferActive_ = false;
  std::string soundStageTransferKind_;
  std::string soundStageTransferMessage_;
  std::int64_t soundStageTransferSerial_ = 0;
  // Raised whenever the sound-stage player is replaced, so a late play of the old one is ignored.
  std::int64_t soundStagePlayToken_ = 0;
  qtk::Timer soundStageWatchdog_;
};

}  // namespace quatrima
