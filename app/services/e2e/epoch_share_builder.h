// The shares of a new channel epoch built off the event loop. Each share costs one X25519
// agreement, so a channel of hundreds of members would hold the loop for tens of milliseconds:
// above a few dozen members the members are split over worker threads, each working on copies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "toolkit/async/future.h"

namespace quatrima::e2e {

// Up to this many members the shares are built on the calling thread.
inline constexpr std::size_t kInlineShareMembers = 48;

// What buildChannelEpochShares gives for the same arguments (one share per distinct valid member
// in the same order, the own share always), built with up to `workers` worker threads.
qtk::Future<std::vector<ChannelEpochShare>> buildChannelEpochSharesOnWorkers(
    std::string channelId, crypto::SecretBytes channelKey, int64_t epoch, std::vector<ChannelKeyMember> members,
    E2eKey ownKey, std::string ownUserId, std::size_t workers = 4);

}  // namespace quatrima::e2e
