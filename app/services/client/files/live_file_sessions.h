// Files other clients send computer to computer: the offers waiting for the user's answer and
// the receiving sessions of accepted ones. The server relays the offer and the signalling; the
// sender opens a data channel on a peer connection of the media engine and streams the file,
// paced by the receiver's credits (live_file_flow.h). This client only receives this way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/live_file_offer.h"
#include "app/services/client/core/client_context.h"
#include "app/services/client/core/client_events.h"
#include "app/services/client/files/file_transfer_service.h"
#include "app/services/client/files/received_file_downloads.h"
#include "app/services/media/media_engine.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class LiveFileSessions final : public FileTransferService {
 public:
  // Offers waiting at once; a flood beyond it drops (and refuses) the oldest.
  static constexpr std::size_t kMaxPendingOffers = 20;
  // An accepted transfer must connect within this.
  static constexpr std::chrono::seconds kConnectLimit{30};
  // A connection that reports "disconnected" may come back within this before the transfer fails.
  static constexpr std::chrono::seconds kDisconnectGrace{5};

  struct Ports {
    std::function<void(LiveFileTransferEvent)> emit;
    // Refreshes the ICE server list when it is about to expire (the voice module's).
    std::function<qtk::Future<void>()> ensureFreshIceServers;
  };

  LiveFileSessions(ClientContext& context, Ports ports);
  ~LiveFileSessions() override;

  void useEngine(std::shared_ptr<media::MediaEngine> engine) { engine_ = std::move(engine); }
  void useFreshIceServers(std::function<qtk::Future<void>()> ensure) { ports_.ensureFreshIceServers = std::move(ensure); }

  // FileTransferService.
  void receiveLiveFileOffer(const nlohmann::json& frame) override;
  void receiveLiveFileOfferResponse(const nlohmann::json&) override {}
  void receiveLiveFileSignal(const nlohmann::json& frame) override;
  void receiveLiveFileCancelled(const nlohmann::json& frame) override;
  void receiveChannelFileDownloadRequest(const nlohmann::json&) override {}
  void playIncomingSoundStage(const nlohmann::json&) override {}

  const std::vector<LiveFileOffer>& pendingOffers() const { return pending_; }
  void acknowledge(const std::string& transferId);
  // Accepts into a file reserved for it. Fails (after a `failed` event and a cancel to the
  // sender) with "Dosya hazırlanamadı: " and the reason when the connection cannot be prepared.
  qtk::Future<void> accept(LiveFileOffer offer, std::shared_ptr<ReservedDownload> file);
  void reject(const LiveFileOffer& offer);
  // The user cancels a running session: true when one ran under the id.
  bool cancel(const std::string& transferId);
  // Ends every session without telling anyone, deleting partial files.
  void closeAll();
  bool hasSession(const std::string& transferId) const { return sessions_.contains(transferId); }
  std::size_t sessionCount() const { return sessions_.size(); }

 private:
  struct Session;
  using SessionPtr = std::shared_ptr<Session>;

  void sendSignal(const Session& session, nlohmann::json data);
  void emit(const Session& session, LiveFileTransferStage stage, std::string message,
            std::optional<std::string> savedPath = std::nullopt);
  void preparePeer(const SessionPtr& session);
  void onConnectionState(const SessionPtr& session, media::PeerConnectionState state);
  qtk::Future<void> applySignal(SessionPtr session, nlohmann::json data);
  void bindChannel(const SessionPtr& session, std::shared_ptr<media::DataChannel> channel);
  void onMessage(const SessionPtr& session, const media::DataChannelMessage& message);
  qtk::Future<void> drainMessages(SessionPtr session);
  qtk::Future<void> handleChunk(SessionPtr session, std::string bytes);
  void handleText(const SessionPtr& session, const std::string& text);
  void fail(const SessionPtr& session, const std::string& message);
  void dispose(const SessionPtr& session, bool deletePartial);
  void removePending(const std::string& transferId);
  void refuse(const LiveFileOffer& offer);

  ClientContext& context_;
  Ports ports_;
  std::shared_ptr<media::MediaEngine> engine_;
  std::vector<LiveFileOffer> pending_;
  std::map<std::string, SessionPtr> sessions_;
};

}  // namespace quatrima
