// The shares of a new epoch built on worker threads: the same recipients in the same order as
// the one-thread form, each share opening for its recipient only, and failures still reported.
#include <gtest/gtest.h>

#include <map>

#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/epoch_share_builder.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::e2e::test {
namespace {

class EpochShareBuilderTest : public ::testing::Test {
 protected:
  nlohmann::ordered_json build(const std::vector<ChannelKeyMember>& members, int64_t epoch = 3) {
    auto building = buildEpochShareListOnWorkers("Kanal-1", channelKey, epoch, members, own, "me", 4);
    EXPECT_TRUE(loop.waitUntil([&] { return building.isReady(); }, std::chrono::seconds(20)));
    nlohmann::ordered_json shares = nlohmann::ordered_json::array();
    for (const std::string& text : building.get()) {
      shares.push_back(nlohmann::ordered_json::parse(text));
      // The text is exactly what writing the share out on the loop would give.
      EXPECT_EQ(text, shares.back().dump());
    }
    return shares;
  }

  // A member with a fresh key pair, remembered for opening its share.
  ChannelKeyMember member(const std::string& userId) {
    const E2eKey key = generateE2eKey();
    identities[key.id] = key;
    return {userId, key.id, key.publicKey};
  }

  qtk::ScopedVirtualScheduler loop;
  const E2eKey own = generateE2eKey();
  const crypto::SecretBytes channelKey = generateChannelKey();
  std::map<std::string, E2eKey> identities{{own.id, own}};
};

TEST_F(EpochShareBuilderTest, GivesTheOneThreadSharesInTheirOrderForSmallAndLargeRooms) {
  const crypto::Bytes lowOrder(32, 0);
  for (const std::size_t size : {std::size_t{3}, std::size_t{300}}) {
    SCOPED_TRACE(size);
    std::vector<ChannelKeyMember> members;
    for (std::size_t i = 0; i < size; ++i) members.push_back(member("u" + std::to_string(i)));
    // The own user listed early, a user listed twice (the later entry counts, in the earlier
    // place), a key id that is not its key's (alone and after a valid entry), and low-order keys
    // that get no share (alone and as a user's later entry, which leaves that user without one).
    members.insert(members.begin() + 1, member("me"));
    members.push_back(member("u0"));
    members.push_back({"forged", own.id, generateE2eKey().publicKey});
    members.push_back({"u1", own.id, generateE2eKey().publicKey});
    members.push_back({"mallory", e2eKeyId(lowOrder), lowOrder});
    members.push_back({"u2", e2eKeyId(lowOrder), lowOrder});

    const nlohmann::ordered_json shares = build(members);
    const std::vector<ChannelEpochShare> expected = buildChannelEpochShares("Kanal-1", channelKey.view(), 3, members, own, "me");
    ASSERT_EQ(shares.size(), expected.size());
    ASSERT_EQ(shares.size(), size);  // every u and me, but not u2
    EXPECT_EQ(shares[1]["userId"], "me");
    EXPECT_EQ(shares[1]["recipientKeyId"], own.id);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_EQ(shares[i]["userId"], expected[i].userId);
      EXPECT_EQ(shares[i]["recipientKeyId"], expected[i].recipientKeyId);
      const E2eKey& recipient = identities.at(shares[i]["recipientKeyId"].get<std::string>());
      const std::string wrapped = shares[i]["wrapped"];
      const auto opened = unwrapChannelKey("kanal-1", 3, recipient, shares[i]["userId"].get<std::string>(), own.id,
                                           own.publicKey, "me", wrapped);
      ASSERT_TRUE(opened.has_value()) << i;
      EXPECT_EQ(opened->view().size(), 32u);
      EXPECT_TRUE(std::equal(opened->view().begin(), opened->view().end(), channelKey.view().begin()));
      EXPECT_FALSE(unwrapChannelKey("kanal-1", 3, recipient, "someone-else", own.id, own.publicKey, "me", wrapped));
    }
    EXPECT_EQ(shares[0]["recipientKeyId"], members.at(members.size() - 5).keyId);  // u0's later key
  }
}

TEST_F(EpochShareBuilderTest, AFailureOnAnyWorkerFailsTheBuild) {
  std::vector<ChannelKeyMember> members;
  for (int i = 0; i < 200; ++i) members.push_back(member("u" + std::to_string(i)));
  // A bad argument fails every worker at once; an own key that gives no share fails only the
  // chunk that ends the list, while the other workers are still taking chunks.
  E2eKey lowOrderOwn = own;
  lowOrderOwn.publicKey = crypto::Bytes(32, 0);
  auto badEpoch = buildEpochShareListOnWorkers("k", channelKey, 0, members, own, "me", 4);
  auto badOwnKey = buildEpochShareListOnWorkers("k", channelKey, 1, members, lowOrderOwn, "me", 4);
  ASSERT_TRUE(loop.waitUntil([&] { return badEpoch.isReady() && badOwnKey.isReady(); }, std::chrono::seconds(20)));
  EXPECT_THROW(badEpoch.get(), E2eArgumentError);
  EXPECT_THROW(badOwnKey.get(), crypto::CryptoError);
  EXPECT_THROW(buildChannelEpochShares("k", channelKey.view(), 1, members, lowOrderOwn, "me"), crypto::CryptoError);
}

}  // namespace
}  // namespace quatrima::e2e::test
