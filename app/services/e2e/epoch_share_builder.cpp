#include "app/services/e2e/epoch_share_builder.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "toolkit/async/run_on_worker.h"

namespace quatrima::e2e {
namespace {

// One valid entry of the member list as a worker saw it: its user and its share's JSON text
// (nothing when its key gives no share).
struct CheckedEntry {
  std::string userId;
  std::optional<std::string> share;
};

// Checks and wraps the members [from, to) of the list; the own user's entries are only placed
// (its share is made once, under the own current key), and with `withOwn` that share follows
// them (the part that ends the list).
std::vector<CheckedEntry> checkAndWrap(const std::string& channelId, const crypto::SecretBytes& channelKey,
                                       int64_t epoch, const std::vector<ChannelKeyMember>& members, std::size_t from,
                                       std::size_t to, const E2eKey& ownKey, const std::string& ownUserId,
                                       bool withOwn) {
  std::vector<ChannelKeyMember> recipients;
  std::vector<std::size_t> recipientIndex;
  std::vector<CheckedEntry> entries;
  for (std::size_t index = from; index < to; ++index) {
    const ChannelKeyMember& member = members[index];
    if (member.userId.empty() || member.publicKey.size() != crypto::kX25519KeySize ||
        member.keyId != e2eKeyId(member.publicKey)) {
      continue;
    }
    entries.push_back({member.userId, std::nullopt});
    if (member.userId == ownUserId) continue;
    recipients.push_back(member);
    recipientIndex.push_back(entries.size() - 1);
  }
  if (withOwn) {
    recipients.push_back({ownUserId, ownKey.id, ownKey.publicKey});
    entries.push_back({ownUserId, std::nullopt});
    recipientIndex.push_back(entries.size() - 1);
  }
  // A recipient whose key gives no share is left out of the result, so the shares are matched
  // to their entries by user and key id, in order.
  const std::vector<ChannelEpochShare> shares =
      wrapEpochShares(channelId, channelKey.view(), epoch, recipients, ownKey, ownUserId);
  std::size_t next = 0;
  for (std::size_t i = 0; i < recipients.size() && next < shares.size(); ++i) {
    if (shares[next].userId != recipients[i].userId || shares[next].recipientKeyId != recipients[i].keyId) continue;
    entries[recipientIndex[i]].share = shares[next++].toJson().dump();
  }
  return entries;
}

}  // namespace

qtk::Future<std::string> buildEpochShareListOnWorkers(std::string channelId, crypto::SecretBytes channelKey,
                                                      int64_t epoch, std::vector<ChannelKeyMember> members,
                                                      E2eKey ownKey, std::string ownUserId, std::size_t workers) {
  // The workers check and wrap consecutive parts of the list as it came; the loop then only
  // places the results, with the rule of epochShareRecipients: a user keeps the place of its
  // first valid entry and the share of its last, and the own user always gets its own share.
  // The list is shared by the parts rather than copied for each; nobody changes it.
  const std::size_t count = members.size();
  const auto list = std::make_shared<const std::vector<ChannelKeyMember>>(std::move(members));
  const std::size_t jobs = std::clamp<std::size_t>(count / kMinSharesPerWorker, 1, std::max<std::size_t>(workers, 1));
  const std::size_t slice = std::max<std::size_t>(1, (count + jobs - 1) / jobs);
  std::vector<qtk::Future<std::vector<CheckedEntry>>> parts;
  for (std::size_t from = 0; from == 0 || from < count; from += slice) {
    const std::size_t to = std::min(count, from + slice);
    auto job = [channelId, channelKey, epoch, list, from, to, ownKey, ownUserId, withOwn = to == count] {
      return checkAndWrap(channelId, channelKey, epoch, *list, from, to, ownKey, ownUserId, withOwn);
    };
    parts.push_back(qtk::runOnWorker(std::move(job)));
  }

  // Every part is awaited, so none is left failing unobserved when an earlier one failed.
  std::vector<std::vector<CheckedEntry>> checked;
  std::exception_ptr failure;
  for (auto& part : parts) {
    try {
      std::vector<CheckedEntry> entries = co_await part;
      checked.push_back(std::move(entries));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);

  std::vector<const CheckedEntry*> placed;
  std::unordered_map<std::string_view, std::size_t> placeOf;
  placeOf.reserve(count + 1);
  std::size_t textSize = 2;
  for (const std::vector<CheckedEntry>& entries : checked) {
    for (const CheckedEntry& entry : entries) {
      const auto [at, added] = placeOf.try_emplace(entry.userId, placed.size());
      if (added) {
        placed.push_back(&entry);
      } else {
        placed[at->second] = &entry;
      }
      if (entry.share) textSize += entry.share->size() + 1;
    }
  }
  std::string shares;
  shares.reserve(textSize);
  shares += '[';
  for (const CheckedEntry* entry : placed) {
    if (!entry->share) continue;
    if (shares.size() > 1) shares += ',';
    shares += *entry->share;
  }
  shares += ']';
  co_return shares;
}

}  // namespace quatrima::e2e
