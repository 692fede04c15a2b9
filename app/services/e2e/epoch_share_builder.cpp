#include "app/services/e2e/epoch_share_builder.h"

#include <algorithm>
#include <map>

#include "toolkit/async/run_on_worker.h"

namespace quatrima::e2e {
namespace {

// One valid entry of the member list as a worker saw it: its place in the list, its user and
// its share (nothing when its key gives no share).
struct CheckedEntry {
  std::size_t index = 0;
  std::string userId;
  std::optional<nlohmann::ordered_json> share;
};

// Checks and wraps a part of the member list that starts at index `from`; the own user's
// entries are only placed (its share is made once, under the own current key), and with
// `ownAt` that share follows them, at that index (just past the whole list).
std::vector<CheckedEntry> checkAndWrap(const std::string& channelId, const crypto::SecretBytes& channelKey,
                                       int64_t epoch, const std::vector<ChannelKeyMember>& part, std::size_t from,
                                       const E2eKey& ownKey, const std::string& ownUserId,
                                       std::optional<std::size_t> ownAt) {
  std::vector<ChannelKeyMember> recipients;
  std::vector<std::size_t> recipientIndex;
  std::vector<CheckedEntry> entries;
  for (std::size_t offset = 0; offset < part.size(); ++offset) {
    const std::size_t index = from + offset;
    const ChannelKeyMember& member = part[offset];
    if (member.userId.empty() || member.publicKey.size() != crypto::kX25519KeySize ||
        member.keyId != e2eKeyId(member.publicKey)) {
      continue;
    }
    entries.push_back({index, member.userId, std::nullopt});
    if (member.userId == ownUserId) continue;
    recipients.push_back(member);
    recipientIndex.push_back(entries.size() - 1);
  }
  if (ownAt) {
    recipients.push_back({ownUserId, ownKey.id, ownKey.publicKey});
    entries.push_back({*ownAt, ownUserId, std::nullopt});
    recipientIndex.push_back(entries.size() - 1);
  }
  // A recipient whose key gives no share is left out of the result, so the shares are matched
  // to their entries by user and key id, in order.
  const std::vector<ChannelEpochShare> shares =
      wrapEpochShares(channelId, channelKey.view(), epoch, recipients, ownKey, ownUserId);
  std::size_t next = 0;
  for (std::size_t i = 0; i < recipients.size() && next < shares.size(); ++i) {
    if (shares[next].userId != recipients[i].userId || shares[next].recipientKeyId != recipients[i].keyId) continue;
    entries[recipientIndex[i]].share = shares[next++].toJson();
  }
  return entries;
}

}  // namespace

qtk::Future<nlohmann::ordered_json> buildEpochShareListOnWorkers(std::string channelId, crypto::SecretBytes channelKey,
                                                                 int64_t epoch, std::vector<ChannelKeyMember> members,
                                                                 E2eKey ownKey, std::string ownUserId,
                                                                 std::size_t workers) {
  // The workers check and wrap consecutive parts of the list as it came; the loop then only
  // places the results, with the rule of epochShareRecipients: a user keeps the place of its
  // first valid entry and the share of its last, and the own user always gets its own share.
  const std::size_t count = members.size();
  const std::size_t jobs = std::clamp<std::size_t>(count / kMinSharesPerWorker, 1, std::max<std::size_t>(workers, 1));
  const std::size_t slice = std::max<std::size_t>(1, (count + jobs - 1) / jobs);
  std::vector<qtk::Future<std::vector<CheckedEntry>>> parts;
  for (std::size_t from = 0; from == 0 || from < count; from += slice) {
    const std::size_t to = std::min(count, from + slice);
    std::vector<ChannelKeyMember> part(members.begin() + static_cast<std::ptrdiff_t>(from),
                                       members.begin() + static_cast<std::ptrdiff_t>(to));
    const std::optional<std::size_t> ownAt = to == count ? std::optional<std::size_t>(count) : std::nullopt;
    auto job = [channelId, channelKey, epoch, part = std::move(part), from, ownKey, ownUserId, ownAt] {
      return checkAndWrap(channelId, channelKey, epoch, part, from, ownKey, ownUserId, ownAt);
    };
    parts.push_back(qtk::runOnWorker(std::move(job)));
  }

  // Every part is awaited, so none is left failing unobserved when an earlier one failed.
  std::vector<CheckedEntry> entries;
  std::exception_ptr failure;
  for (auto& part : parts) {
    try {
      std::vector<CheckedEntry> checked = co_await part;
      for (CheckedEntry& entry : checked) entries.push_back(std::move(entry));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);

  std::vector<CheckedEntry*> placed;
  std::map<std::string_view, std::size_t> placeOf;
  for (CheckedEntry& entry : entries) {
    const auto [at, added] = placeOf.try_emplace(entry.userId, placed.size());
    if (added) {
      placed.push_back(&entry);
    } else {
      placed[at->second] = &entry;
    }
  }
  nlohmann::ordered_json shares = nlohmann::ordered_json::array();
  shares.get_ref<nlohmann::ordered_json::array_t&>().reserve(placed.size());
  for (CheckedEntry* entry : placed) {
    if (entry->share) shares.push_back(std::move(*entry->share));
  }
  co_return shares;
}

}  // namespace quatrima::e2e
