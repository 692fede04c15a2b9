// The progress of one file transfer as the client reports it on its transfer stream: uploads to
// the chat-file store, offers other clients make, and files received from them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quatrima {

// The stages of a file transfer, in this order; the last four are terminal.
enum class LiveFileTransferStage { offered, waiting, connecting, transferring, completed, rejected, cancelled, failed };

struct LiveFileOffer;

// One progress report of an upload, a download or an incoming offer.
struct LiveFileTransferEvent {
  std::string transferId;
  LiveFileTransferStage stage = LiveFileTransferStage::offered;
  std::string fileName;
  std::string peerName;  // "Sunucu" for uploads to the chat-file store
  std::int64_t received = 0;
  std::int64_t total = 0;
  std::shared_ptr<const LiveFileOffer> offer;  // only on offered events
  std::optional<std::string> savedPath;        // only on a completed download
  std::string message;                         // a ready-made Turkish text
  bool stored = false;                         // an upload to the chat-file store

  double progress() const {
    if (total < 1) return 0.0;
    return std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
  }
};

}  // namespace quatrima
