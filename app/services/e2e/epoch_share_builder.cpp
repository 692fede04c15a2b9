#include "app/services/e2e/epoch_share_builder.h"

#include <map>
#include <memory>

#include "toolkit/async/run_on_worker.h"

namespace quatrima::e2e {
namespace {

// The members that get a share, in share order, without the own user (whose share is built
// under the own current key). A later entry of a user takes the earlier one's place.
std::vector<ChannelKeyMember> distinctOthers(const std::vector<ChannelKeyMember>& members, const std::string& ownUserId,
                                             std::size_t& ownPosition) {
  std::vector<ChannelKeyMember> ordered;
  std::map<std::string, std::size_t> positionByUser;
  ownPosition = std::string::npos;
  for (const ChannelKeyMember& member : members) {
    if (member.userId.empty() || member.publicKey.size() != crypto::kX25519KeySize ||
        member.keyId != e2eKeyId(member.publicKey)) {
      continue;
    }
    const auto [it, inserted] = positionByUser.try_emplace(member.userId, ordered.size());
    if (inserted) {
      ordered.push_back(member);
    } else {
      ordered[it->second] = member;
    }
  }
  if (const auto own = positionByUser.find(ownUserId); own != positionByUser.end()) {
    ownPosition = own->second;
    ordered.erase(ordered.begin() + static_cast<std::ptrdiff_t>(own->second));
  }
  return ordered;
}

}  // namespace

qtk::Future<std::vector<ChannelEpochShare>> buildChannelEpochSharesOnWorkers(
    std::string channelId, crypto::SecretBytes channelKey, int64_t epoch, std::vector<ChannelKeyMember> members,
    E2eKey ownKey, std::string ownUserId, std::size_t workers) {
  if (members.size() <= kInlineShareMembers || workers < 2) {
    co_return buildChannelEpochShares(channelId, channelKey.view(), epoch, members, ownKey, ownUserId);
  }
  std::size_t ownPosition = std::string::npos;
  const std::vector<ChannelKeyMember> others = distinctOthers(members, ownUserId, ownPosition);
  // Checks the arguments and makes the own share before any worker starts.
  std::vector<ChannelEpochShare> own = buildChannelEpochShares(channelId, channelKey.view(), epoch, {}, ownKey, ownUserId);

  std::vector<qtk::Future<std::vector<ChannelEpochShare>>> parts;
  const std::size_t slice = (others.size() + workers - 1) / workers;
  for (std::size_t start = 0; start < others.size(); start += slice) {
    const std::size_t end = std::min(others.size(), start + slice);
    std::vector<ChannelKeyMember> part(others.begin() + static_cast<std::ptrdiff_t>(start),
                                       others.begin() + static_cast<std::ptrdiff_t>(end));
    auto job = [channelId, channelKey, epoch, part = std::move(part), ownKey, ownUserId] {
      std::vector<ChannelEpochShare> shares =
          buildChannelEpochShares(channelId, channelKey.view(), epoch, part, ownKey, ownUserId);
      shares.pop_back();  // the own share, made once on the loop
      return shares;
    };
    parts.push_back(qtk::runOnWorker(std::move(job)));
  }
  std::vector<ChannelEpochShare> shares;
  shares.reserve(others.size() + 1);
  for (auto& part : parts) {
    std::vector<ChannelEpochShare> built = co_await part;
    for (ChannelEpochShare& share : built) shares.push_back(std::move(share));
  }
  const std::size_t at = ownPosition == std::string::npos ? shares.size() : std::min(ownPosition, shares.size());
  shares.insert(shares.begin() + static_cast<std::ptrdiff_t>(at), std::move(own.front()));
  co_return shares;
}

}  // namespace quatrima::e2e
