#include "app/services/e2e/epoch_share_builder.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "app/services/e2e/last_in_first_place.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima::e2e {
namespace {

// Members a worker takes at a time. Workers take the next chunk of the list until none is left,
// so the chunks of a worker the machine holds back (or starts late) go to the others.
constexpr std::size_t kMembersPerChunk = 8;

// What the workers of one epoch share: the list and the epoch, never changed once they start,
// and the number of the next chunk to take, the one value they change (atomically). Entry
// `members.size()` stands for the own user's share, which follows the list.
struct ShareWork {
  ShareWork(std::string channelId, crypto::SecretBytes channelKey, int64_t epoch,
            std::vector<ChannelKeyMember> members, E2eKey ownKey, std::string ownUserId)
      : channelId(std::move(channelId)),
        channelKey(std::move(channelKey)),
        epoch(epoch),
        members(std::move(members)),
        ownKey(std::move(ownKey)),
        ownUserId(std::move(ownUserId)),
        chunks((this->members.size() + 1 + kMembersPerChunk - 1) / kMembersPerChunk) {}

  const std::string channelId;
  const crypto::SecretBytes channelKey;
  const int64_t epoch;
  const std::vector<ChannelKeyMember> members;
  const E2eKey ownKey;
  const std::string ownUserId;
  const std::size_t chunks;
  std::atomic<std::size_t> nextChunk{0};
};

// One valid entry of the member list as a worker saw it: its user and its share's JSON text
// (nothing when its key gives no share).
struct CheckedEntry {
  std::string userId;
  std::optional<std::string> share;
};

struct CheckedChunk {
  std::size_t index = 0;
  std::vector<CheckedEntry> entries;
};

// Checks and wraps the entries [from, to) of the list; the own user's entries are only placed
// (its share is made once, under the own current key, as the entry after the list).
std::vector<CheckedEntry> checkAndWrap(EpochShareWrapper& wrapper, const ShareWork& work, std::size_t from,
                                       std::size_t to) {
  std::vector<ChannelKeyMember> recipients;
  std::vector<std::size_t> recipientIndex;
  std::vector<CheckedEntry> entries;
  for (std::size_t index = from; index < to; ++index) {
    if (index == work.members.size()) {
      recipients.push_back({work.ownUserId, work.ownKey.id, work.ownKey.publicKey});
      entries.push_back({work.ownUserId, std::nullopt});
      recipientIndex.push_back(entries.size() - 1);
      continue;
    }
    const ChannelKeyMember& member = work.members[index];
    if (member.userId.empty() || member.publicKey.size() != crypto::kX25519KeySize ||
        member.keyId != e2eKeyId(member.publicKey)) {
      continue;
    }
    entries.push_back({member.userId, std::nullopt});
    if (member.userId == work.ownUserId) continue;
    recipients.push_back(member);
    recipientIndex.push_back(entries.size() - 1);
  }
  // A recipient whose key gives no share is left out of the result, so the shares are matched
  // to their entries by user and key id, in order.
  const std::vector<ChannelEpochShare> shares = wrapper.wrap(recipients);
  std::size_t next = 0;
  for (std::size_t i = 0; i < recipients.size() && next < shares.size(); ++i) {
    if (shares[next].userId != recipients[i].userId || shares[next].recipientKeyId != recipients[i].keyId) continue;
    entries[recipientIndex[i]].share = shares[next++].toJson().dump();
  }
  return entries;
}

// One worker: the own key loaded once, then chunks until none is left. A failure leaves no
// chunk for the other workers either.
std::vector<CheckedChunk> checkAndWrapChunks(ShareWork& work) {
  std::vector<CheckedChunk> done;
  try {
    EpochShareWrapper wrapper(work.channelId, work.channelKey.view(), work.epoch, work.ownKey, work.ownUserId);
    for (std::size_t chunk = work.nextChunk.fetch_add(1); chunk < work.chunks; chunk = work.nextChunk.fetch_add(1)) {
      const std::size_t from = chunk * kMembersPerChunk;
      const std::size_t to = std::min(work.members.size() + 1, from + kMembersPerChunk);
      done.push_back({chunk, checkAndWrap(wrapper, work, from, to)});
    }
  } catch (...) {
    work.nextChunk.store(work.chunks);
    throw;
  }
  return done;
}

}  // namespace

qtk::Future<std::vector<std::string>> buildEpochShareListOnWorkers(std::string channelId,
                                                                   crypto::SecretBytes channelKey, int64_t epoch,
                                                                   std::vector<ChannelKeyMember> members,
                                                                   E2eKey ownKey, std::string ownUserId,
                                                                   std::size_t workers) {
  // The workers check and wrap chunks of the list as it came; the loop then only places the
  // results, with the rule of epochShareRecipients: a user keeps the place of its first valid
  // entry and the share of its last, and the own user always gets its own share.
  const std::size_t count = members.size();
  const auto work = std::make_shared<ShareWork>(std::move(channelId), std::move(channelKey), epoch, std::move(members),
                                                std::move(ownKey), std::move(ownUserId));
  const std::size_t jobs = std::clamp<std::size_t>(count / kMinSharesPerWorker, 1, std::max<std::size_t>(workers, 1));
  std::vector<qtk::Future<std::vector<CheckedChunk>>> parts;
  for (std::size_t job = 0; job < jobs; ++job) {
    parts.push_back(qtk::runOnWorker([work] { return checkAndWrapChunks(*work); }));
  }

  // Every part is awaited, so none is left failing unobserved when an earlier one failed.
  std::vector<std::vector<CheckedEntry>> chunks(work->chunks);
  std::exception_ptr failure;
  for (auto& part : parts) {
    try {
      std::vector<CheckedChunk> done = co_await part;
      for (CheckedChunk& chunk : done) chunks[chunk.index] = std::move(chunk.entries);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);

  LastInFirstPlace<std::string_view, CheckedEntry*> placing;
  placing.reserve(count + 1);
  for (std::vector<CheckedEntry>& entries : chunks) {
    for (CheckedEntry& entry : entries) placing.put(entry.userId, &entry);
  }
  const std::vector<CheckedEntry*> placed = std::move(placing).take();
  std::vector<std::string> shares;
  shares.reserve(placed.size());
  for (CheckedEntry* entry : placed) {
    if (entry->share) shares.push_back(std::move(*entry->share));
  }
  co_return shares;
}

}  // namespace quatrima::e2e
