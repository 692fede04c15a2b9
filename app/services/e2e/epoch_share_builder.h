// The shares of a new channel epoch, built off the event loop. Each share costs one X25519
// agreement, so a channel of hundreds of members would hold the loop for tens of milliseconds:
// checking the members' keys, the agreements and the shares' JSON run on worker threads on
// copies, a room of more than a few dozen members split over several of them. The workers also
// write each share's JSON text, so the loop only puts the texts in their order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "toolkit/async/future.h"

namespace quatrima::e2e {

// A worker gets at least this many shares to build; fewer members use fewer workers.
inline constexpr std::size_t kMinSharesPerWorker = 32;

// The items of the "shares" list of "createChannelEpoch", each the JSON text nlohmann's dump
// writes of ChannelEpochShare::toJson: the shares buildChannelEpochShares gives for the same
// arguments, in the same order, built with up to `workers` worker threads. Fails like
// buildChannelEpochShares, and when a share's text cannot be written (text that is not UTF-8).
qtk::Future<std::vector<std::string>> buildEpochShareListOnWorkers(std::string channelId, crypto::SecretBytes channelKey,
                                                         int64_t epoch, std::vector<ChannelKeyMember> members,
                                                         E2eKey ownKey, std::string ownUserId, std::size_t workers = 4);

}  // namespace quatrima::e2e
