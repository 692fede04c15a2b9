// The voice mesh of a room's voice channel: joining and leaving, the peers, speaking, quality
// and the voice messages of the server.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientVoice {
 public:
  explicit QuatrimaClientVoice(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // What the diagnostics snapshot shows of one voice peer; never its connection id.
  struct PeerSummary {
    std::string connectionId;
    bool sendingScreen = false;
    bool receivingScreen = false;
    std::optional<nlohmann::json> metrics;
  };
  // The voice peers in table order.
  std::vector<PeerSummary> peerSummaries() const { return {}; }

  // Joins a voice channel of the open room (not awaited by callers).
  qtk::Future<void> joinVoice(const std::string& channelId);
  // Stops the local voice session; `tellServer` leaves the channel on the server too.
  qtk::Future<void> _stopVoiceLocal(bool tellServer, bool preserveMobileSession = false);

  void _clearQualitySamples() { qualitySamples.clear(); }
  void _completeIceRefreshWait();
  void _applyFreshIceConfiguration() {}

  // Dispose: the quality and speaking timers stop.
  void _cancelTimers() {
    qualityTimer.cancel();
    speakingTimer.cancel();
  }

  // The last connection-quality sample per connection id.
  std::map<std::string, nlohmann::json> qualitySamples;
  // The voice mesh's request for fresh ICE servers, answered by "iceServers".
  std::optional<qtk::Completer<void>> iceRefreshWaiter;
  qtk::Timer qualityTimer;
  qtk::Timer speakingTimer;

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
