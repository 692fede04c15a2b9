// Sharing the user's screens and watching the screens of others.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientScreenShare {
 public:
  explicit QuatrimaClientScreenShare(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // Screen shares other members offer, by share id.
  std::map<std::string, nlohmann::json> remoteScreenShares;
  // Peers the own screen goes to under selective delivery.
  std::set<std::string> screenDeliveryPeerIds;
  // Viewer objects of each sharer, by the sharer's connection id.
  std::map<std::string, std::vector<nlohmann::json>> screenShareViewers;
  // A screen share is being started or changed.
  bool screenShareOperationRunning = false;
  qtk::Timer screenQualityTimer;

  // How many renderers show other members' screens.
  std::size_t remoteScreenRendererCount() const { return 0; }

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
