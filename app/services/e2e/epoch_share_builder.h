// The shares of a new channel epoch, built off the event loop. Each share costs one X25519
// agreement, so a channel of hundreds of members would hold the loop for tens of milliseconds:
// checking the members' keys, the agreements and the shares' JSON run on worker threads on
// copies, a room of more than a few dozen members split over several of them, and the loop only
// puts the results in their order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "toolkit/async/future.h"

namespace quatrima::e2e {

// A worker gets at least this many shares to build; fewer members use fewer workers.
inline constexpr std::size_t kMinSharesPerWorker = 32;

// The "shares" list of "createChannelEpoch" (ChannelEpochShare::toJson of each): the shares
// buildChannelEpochShares gives for the same arguments, in the same order, built with up to
// `workers` worker threads. Ordered JSON, so that sending it copies it without re-reading it.
// Fails like buildChannelEpochShares.
qtk::Future<nlohmann::ordered_json> buildEpochShareListOnWorkers(std::string channelId, crypto::SecretBytes channelKey,
                                                         int64_t epoch, std::vector<ChannelKeyMember> members,
                                                         E2eKey ownKey, std::string ownUserId, std::size_t workers = 4);

}  // namespace quatrima::e2e
