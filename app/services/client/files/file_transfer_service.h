// Peer file transfers, published channel files and the sound-stage player as the files
// module's message handlers use them. The files subsystem implements it; until one is attached
// the module uses `DetachedFileTransfers`, with which nothing starts.
#pragma once

#include <nlohmann/json.hpp>

namespace quatrima {

class FileTransferService {
 public:
  virtual ~FileTransferService() = default;

  // Each takes the whole frame of its message and runs on without being awaited.
  virtual void receiveLiveFileOffer(const nlohmann::json& frame) = 0;           // "fileOffer"
  virtual void receiveLiveFileOfferResponse(const nlohmann::json& frame) = 0;   // "fileOfferResponse"
  virtual void receiveLiveFileSignal(const nlohmann::json& frame) = 0;          // "fileSignal"
  virtual void receiveLiveFileCancelled(const nlohmann::json& frame) = 0;       // "fileTransferCancelled"
  virtual void receiveChannelFileDownloadRequest(const nlohmann::json& frame) = 0;  // "channelFileDownloadRequest"
  // "soundStagePlay": plays the clip unless deafened or meant for another voice channel.
  virtual void playIncomingSoundStage(const nlohmann::json& frame) = 0;
};

class DetachedFileTransfers final : public FileTransferService {
 public:
  void receiveLiveFileOffer(const nlohmann::json&) override {}
  void receiveLiveFileOfferResponse(const nlohmann::json&) override {}
  void receiveLiveFileSignal(const nlohmann::json&) override {}
  void receiveLiveFileCancelled(const nlohmann::json&) override {}
  void receiveChannelFileDownloadRequest(const nlohmann::json&) override {}
  void playIncomingSoundStage(const nlohmann::json&) override {}
};

}  // namespace quatrima
