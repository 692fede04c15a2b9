#include "app/services/e2e/epoch_share_builder.h"

#include <algorithm>

#include "toolkit/async/run_on_worker.h"

namespace quatrima::e2e {

qtk::Future<nlohmann::ordered_json> buildEpochShareListOnWorkers(std::string channelId, crypto::SecretBytes channelKey,
                                                         int64_t epoch, std::vector<ChannelKeyMember> members,
                                                         E2eKey ownKey, std::string ownUserId, std::size_t workers) {
  // Checking every member's key id hashes every key: that too stays off the loop.
  auto ordering = qtk::runOnWorker([members = std::move(members), ownKey, ownUserId] {
    return epochShareRecipients(members, ownKey, ownUserId);
  });
  const std::vector<ChannelKeyMember> recipients = co_await ordering;

  const std::size_t jobs =
      std::clamp<std::size_t>(recipients.size() / kMinSharesPerWorker, 1, std::max<std::size_t>(workers, 1));
  const std::size_t slice = (recipients.size() + jobs - 1) / jobs;
  std::vector<qtk::Future<nlohmann::ordered_json>> parts;
  for (std::size_t start = 0; start < recipients.size(); start += slice) {
    const std::size_t end = std::min(recipients.size(), start + slice);
    std::vector<ChannelKeyMember> part(recipients.begin() + static_cast<std::ptrdiff_t>(start),
                                       recipients.begin() + static_cast<std::ptrdiff_t>(end));
    auto job = [channelId, channelKey, epoch, part = std::move(part), ownKey, ownUserId] {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const ChannelEpochShare& share : wrapEpochShares(channelId, channelKey.view(), epoch, part, ownKey, ownUserId)) {
        list.push_back(share.toJson());
      }
      return list;
    };
    parts.push_back(qtk::runOnWorker(std::move(job)));
  }
  nlohmann::ordered_json shares = nlohmann::ordered_json::array();
  shares.get_ref<nlohmann::ordered_json::array_t&>().reserve(recipients.size());
  // Every part is awaited, so none is left failing unobserved when an earlier one failed.
  std::exception_ptr failure;
  for (auto& part : parts) {
    try {
      nlohmann::ordered_json built = co_await part;
      for (nlohmann::ordered_json& share : built) shares.push_back(std::move(share));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  co_return shares;
}

}  // namespace quatrima::e2e
