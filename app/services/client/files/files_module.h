// Files and shared media: stored chat-file uploads, peer file offers, channel files published
// for peer download, shared listening, the sound stage, and the avatar cache's session.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services/client/core/client_events.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/files/file_transfer_service.h"
#include "app/services/client/files/received_file_downloads.h"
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

  // Points the avatar cache at the session (an empty token: signed out). The core calls it
  // whenever the session token changes.
  void configureAvatarCache(const std::string&, const std::optional<std::string>&) {}

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // The file transfers and sound-stage player the handlers use; the facade wires them.
  void useFileTransfers(FileTransferService& transfers) { transfers_ = &transfers; }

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
  // Releases picked files no published file and no live session still uses.
  qtk::Future<void> releaseUnusedPickedTransferFiles(std::vector<std::string> ids);
  // Sets the sound-stage transfer fields, shows `message` and notifies.
  void setSoundStageTransfer(bool active, const std::string& kind, const std::string& message,
                             std::optional<double> progress = std::nullopt,
                             std::optional<bool> succeeded = std::nullopt, bool announce = false);

  ClientContext& context_;
  ReceivedFileDownloads downloads_{context_};
  DetachedFileTransfers detachedTransfers_;
  FileTransferService* transfers_ = &detachedTransfers_;
  qtk::BroadcastStream<LiveFileTransferEvent> fileTransferEvents_;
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
