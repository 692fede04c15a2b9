// The values the client's broadcast streams carry to the screens.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quatrima {

// A global shortcut or a captured key.
struct GlobalInputEvent {
  std::string key;        // the key's token; a modifier alone is "CTRL", "SHIFT", "ALT" or "WIN"
  std::string signature;  // held modifiers in the order CTRL, SHIFT, ALT, WIN, then the key, joined by "+"
  bool pressed = false;   // key down
  bool repeat = false;    // auto-repeat
  std::string device;     // "keyboard" or "portal"
};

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
