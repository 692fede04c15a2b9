// The channel key store: applying key answers, unwrapping shares (only from sharers whose key
// is known), and the epoch bookkeeping.
#include <gtest/gtest.h>

#include "app/platform/secure_store.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_room_key_store.h"
#include "toolkit/async/scheduler.h"
#include "vector_support.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::e2e::test {
namespace {

using crypto::Bytes;


constexpr const char* kChannel = "dce5e37f-bc16-4590-b9bd-ae28b06ae07d";

nlohmann::json memberJson(const std::string& userId, const E2eKey& key) {
  return {{"userId", userId}, {"keyId", key.id}, {"publicKey", b64uEncode(key.publicKey)}};
}

// The wrapped text is passed in ready made and is not checked against the other arguments. Tests
// rely on this to state an epoch, channel or sharer that differs from the one used for wrapping.
nlohmann::json shareJson(int64_t epoch, const std::string& sharerUserId, const E2eKey& sharerKey,
                         const std::string& recipientKeyId, const std::string& wrapped) {
  return {{"epoch", epoch},
          {"sharerUserId", sharerUserId},
          {"sharerKeyId", sharerKey.id},
          {"sharerPublicKey", b64uEncode(sharerKey.publicKey)},
          {"recipientKeyId", recipientKeyId},
          {"wrapped", wrapped}};
}

class RoomKeyStoreTest : public ::testing::Test {
 protected:
  RoomKeyStoreTest() {
    // The clock is set before the key is generated, so the fixture starts from a fixed time
    // instead of the machine's.
    loop->setWallTime(std::chrono::system_clock::time_point(std::chrono::hours(490000)));
    manager.load("dave");
    // Loading finishes through the loop, so the loop is run until idle before a key is generated
    // for dave.
    loop->runUntilIdle();
    daveKey = manager.generate();
  }

  std::string wrapFor(const std::string& channel, int64_t epoch, const Bytes& channelKey,
                      const E2eKey& sharer, const std::string& sharerUser) {
    // The recipient is fixed to dave and his current key, so this works only once the constructor
    // has generated daveKey.
    return wrapChannelKey(channel, channelKey, epoch, daveKey.id, daveKey.publicKey, "dave", sharer, sharerUser);
  }

  // Declared before the manager, so it is constructed first and destroyed last; the manager has a
  // scheduler for its whole lifetime.
  qtk::ScopedVirtualScheduler loop;
  E2eKeyManager manager{std::make_shared<platform::InMemorySecureStore>()};
  E2eKey daveKey;
  // Fixed seeds give carol and mallory the same keys in each test, while dave's key comes from the
  // manager.
  const E2eKey carolKey = e2eKeyFromSeed(Bytes(32, 0x33), {});
  const E2eKey malloryKey = e2eKeyFromSeed(Bytes(32, 0x66), {});
  const Bytes key1 = Bytes(32, 0xA1);
  E2eRoomKeyStore store;
};

// The recorded share lists, applied with the sharer known as a peer.
TEST(RoomKeyStoreVectors, AnswerShareScenarios) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "channel_key_answer_shares.json");
  qtk::ScopedVirtualScheduler loop;
  for (const auto& test : file.at("scenarios")) {
    SCOPED_TRACE(str(test.at("name")));
    auto secrets = std::make_shared<platform::InMemorySecureStore>();
    std::string document = "{\"keys\":[";
    for (const auto& key : test.at("own_keys")) {
      // A comma goes in front of each key but the first, which is recognised by the opening
      // bracket at the end of the text. With no keys the result is {"keys":[]}.
      if (document.back() != '[') document += ',';
      document += nlohmann::json{{"id", key.at("id")},
                                 {"priv", b64uEncode(fromHex(str(key.at("private_key_hex"))))},
                                 {"pub", b64uEncode(fromHex(str(key.at("public_key_hex"))))},
                                 {"created", key.at("created")}}
                      .dump();
    }
    document += "]}";
    const std::string owner = str(test.at("owner_user_id"));
    // The document must be stored before load, which looks for it under the key derived from the
    // owner.
    secrets->write(E2eKeyManager::storageKey(owner), document);
    E2eKeyManager manager(secrets);
    manager.load(owner);
    loop->runUntilIdle();
    if (owner.empty()) manager.reset();
    // Registering the identities as peers makes the sharers known. Without this step their shares
    // would be refused before the content of the scenario mattered.
    for (const auto& identity : file.at("identities")) {
      manager.peerKeyChanged(str(identity.at("user_id")), str(identity.at("key_id")),
                             b64uEncode(fromHex(str(identity.at("public_key_hex")))));
    }

    E2eRoomKeyStore store;
    for (const auto& [epoch, keyHex] : test.at("held_before").items()) {
      // JSON object names are text, so the epochs are converted, and they arrive in text order,
      // where "10" comes before "2". That does no harm to the held keys, because marking an older
      // epoch still stores its key.
      store.markEpochCreated(str(test.at("channel_id")), std::stoll(epoch), fromHex(str(keyHex)));
    }
    const auto& expected = test.at("result");
    // The expected result has two forms: the string "error" for a list that must throw, or the
    // boolean that unwrapShares must return.
    if (expected.is_string()) {
      ASSERT_EQ(str(expected), "error");
      EXPECT_THROW(store.unwrapShares(str(test.at("channel_id")), manager, test.at("shares")), E2eDataError);
    } else {
      EXPECT_EQ(store.unwrapShares(str(test.at("channel_id")), manager, test.at("shares")), expected.get<bool>());
    }
    const ChannelKeyState* state = store.stateFor(str(test.at("channel_id")));
    // The keys are compared after a throw as well, so keys stored before the failure count. A
    // channel without state leaves the map empty, which matches a scenario that expects no keys.
    std::map<std::string, std::string> held;
    if (state != nullptr) {
      for (const auto& [epoch, key] : state->keys) held[std::to_string(epoch)] = toHex(key);
    }
    const auto expectedHeld = test.at("held_after").get<std::map<std::string, std::string>>();
    EXPECT_EQ(held, expectedHeld);
  }
}

TEST_F(RoomKeyStoreTest, ASharerKnownAsChannelMemberIsTrusted) {
  const auto members = nlohmann::json::array({memberJson("carol", carolKey)});
  const auto shares = nlohmann::json::array({shareJson(1, "carol", carolKey, daveKey.id, wrapFor(kChannel, 1, key1, carolKey, "carol"))});
  // Carol is not registered as a peer, so her key is known only from the member list in this same
  // answer. The members therefore have to be applied before the shares are unwrapped.
  EXPECT_TRUE(store.applyChannelKeysResponse(kChannel, 1, manager, members, shares, false));
  // Fatal because the pointer is dereferenced next; keyFor returns null when the epoch has no key.
  ASSERT_NE(store.keyFor(kChannel, 1), nullptr);
  EXPECT_EQ(toHex(*store.keyFor(kChannel, 1)), toHex(key1));
}

// Anyone can wrap a key of their choosing for us and name any sharer; without a known key for
// that sharer, the share must not decide the epoch's key.
TEST_F(RoomKeyStoreTest, ASharerWhoseKeyIsUnknownIsRefused) {
  const auto members = nlohmann::json::array({memberJson("carol", carolKey)});
  const Bytes planted(32, 0xEE);
  // nlohmann builds an array from this list because its elements are objects, not name and value
  // pairs. Lists with a single entry use json::array, since braces around one value may copy that
  // value instead of wrapping it.
  const nlohmann::json forged = {
      // a stranger under its own name
      shareJson(1, "mallory", malloryKey, daveKey.id, wrapFor(kChannel, 1, planted, malloryKey, "mallory")),
      // a stranger posing as a member with a key of its own
      shareJson(1, "carol", malloryKey, daveKey.id, wrapFor(kChannel, 1, planted, malloryKey, "carol"))};
  // Both shares are wrapped correctly for dave and would open with the public key they carry, so
  // the refusal has to come from the sharer check and not from failed decryption.
  EXPECT_FALSE(store.applyChannelKeysResponse(kChannel, 1, manager, members, forged, false));
  EXPECT_FALSE(store.hasKey(kChannel, 1));

  // The genuine share still gets through afterwards.
  const auto genuine = nlohmann::json::array({shareJson(1, "carol", carolKey, daveKey.id, wrapFor(kChannel, 1, key1, carolKey, "carol"))});
  // No members are passed here: carol is still known from the previous call, which stored the
  // member list although it accepted no share.
  EXPECT_TRUE(store.unwrapShares(kChannel, manager, genuine));
  EXPECT_EQ(toHex(*store.keyFor(kChannel, 1)), toHex(key1));
}

TEST_F(RoomKeyStoreTest, KnownSharersAreOwnKeysMembersAndPeers) {
  EXPECT_TRUE(store.isKnownSharer(kChannel, manager, "dave", daveKey.id, daveKey.publicKey));
  // The key alone is not enough: dave's own key counts only under dave's user id.
  EXPECT_FALSE(store.isKnownSharer(kChannel, manager, "erin", daveKey.id, daveKey.publicKey));
  // Carol is neither a stored member of this channel nor a peer yet. Registering her on the next
  // line changes the answer.
  EXPECT_FALSE(store.isKnownSharer(kChannel, manager, "carol", carolKey.id, carolKey.publicKey));
  manager.peerKeyChanged("carol", carolKey.id, b64uEncode(carolKey.publicKey));
  EXPECT_TRUE(store.isKnownSharer(kChannel, manager, "carol", carolKey.id, carolKey.publicKey));
  // The id matches the registered peer but the public key does not, so a sharer cannot borrow a
  // known id for different key material.
  EXPECT_FALSE(store.isKnownSharer(kChannel, manager, "carol", carolKey.id, malloryKey.publicKey));
  // The empty braces are a null JSON value, which is accepted as having no shares.
  store.applyChannelKeysResponse("other", 1, manager, nlohmann::json::array({memberJson("mallory", malloryKey)}), {}, false);
  // Membership is looked up without regard to letter case, but it counts only in the channel it
  // was received for, so mallory stays unknown in kChannel.
  EXPECT_TRUE(store.isKnownSharer("OTHER", manager, "mallory", malloryKey.id, malloryKey.publicKey));
  EXPECT_FALSE(store.isKnownSharer(kChannel, manager, "mallory", malloryKey.id, malloryKey.publicKey));
}

TEST_F(RoomKeyStoreTest, AShareForAnotherEpochOrChannelDoesNotUnwrap) {
  const auto members = nlohmann::json::array({memberJson("carol", carolKey)});
  // The first share was wrapped for epoch 1 but is listed as 2; the second was wrapped for another
  // channel. Carol is a known sharer in both, and since channel and epoch enter the wrap key and
  // the associated data, neither opens.
  const nlohmann::json shares = {
      shareJson(2, "carol", carolKey, daveKey.id, wrapFor(kChannel, 1, key1, carolKey, "carol")),
      shareJson(1, "carol", carolKey, daveKey.id, wrapFor("024ae35d-0d1f-42c9-a446-fd60c5f1fdf8", 1, key1, carolKey, "carol"))};
  EXPECT_FALSE(store.applyChannelKeysResponse(kChannel, 2, manager, members, shares, false));
  // The state exists although no share opened, because applying the answer stores its members and
  // epoch regardless.
  EXPECT_TRUE(store.stateFor(kChannel)->keys.empty());
}

TEST_F(RoomKeyStoreTest, AnswersReplaceEpochAndMembersButKeepKeys) {
  store.markEpochCreated(kChannel, 2, key1);
  // The second entry lacks a key and the third is not an object. Both are skipped without an
  // error, so four entries leave two members and mallory moves to index 1.
  const nlohmann::json members = {memberJson("carol", carolKey), {{"userId", "x"}}, 7,
                                  memberJson("mallory", malloryKey)};
  const std::string upper = "DCE5E37F-BC16-4590-B9BD-AE28B06AE07D";
  EXPECT_FALSE(store.applyChannelKeysResponse(upper, std::nullopt, manager, members,
                                              nlohmann::json::array(), true));
  const ChannelKeyState* state = store.stateFor(kChannel);
  ASSERT_NE(state, nullptr);
  // The same pointer for both spellings shows that ids differing only in letter case share one
  // state.
  EXPECT_EQ(state, store.stateFor(upper));
  // Marking epoch 2 had made it current, and the answer without an epoch clears that. The key of
  // epoch 2 is kept, so older messages can still be read.
  EXPECT_FALSE(state->currentEpoch.has_value());
  EXPECT_TRUE(state->rotateRequired);
  EXPECT_TRUE(state->loaded);
  ASSERT_EQ(state->members.size(), 2u);
  EXPECT_EQ(state->members[1].userId, "mallory");
  EXPECT_TRUE(store.hasKey(upper, 2));
}

TEST_F(RoomKeyStoreTest, CreatedEpochsBecomeCurrentOnlyWhenNotOlder) {
  EXPECT_FALSE(store.hasLoaded(kChannel));
  store.applyChannelKeysResponse(kChannel, 5, manager, {}, {}, true);
  // Epoch 3 is older than 5, so its key is stored but the current epoch and the pending rotation
  // stay as they are.
  store.markEpochCreated(kChannel, 3, key1);
  EXPECT_EQ(store.stateFor(kChannel)->currentEpoch, 5);
  EXPECT_TRUE(store.stateFor(kChannel)->rotateRequired);
  EXPECT_TRUE(store.hasKey(kChannel, 3));
  // An equal epoch counts as not older: 5 stays current, and this time the rotation request is
  // cleared.
  store.markEpochCreated(kChannel, 5, key1);
  EXPECT_EQ(store.stateFor(kChannel)->currentEpoch, 5);
  EXPECT_FALSE(store.stateFor(kChannel)->rotateRequired);
  // Creating an epoch in a channel that has had no answer sets up its state and marks it as
  // loaded.
  store.markEpochCreated("fresh", 1, key1);
  EXPECT_TRUE(store.hasLoaded("FRESH"));
  // Dropping removes the whole state, keys included, and it too ignores letter case.
  store.dropChannel("Fresh");
  EXPECT_EQ(store.stateFor("fresh"), nullptr);
}

TEST_F(RoomKeyStoreTest, MalformedShareListsFailAfterKeepingWhatWasApplied) {
  const auto members = nlohmann::json::array({memberJson("carol", carolKey)});
  // The entry that is not an object comes second, so the first share is already applied when the
  // error is raised.
  const nlohmann::json shares = {shareJson(1, "carol", carolKey, daveKey.id, wrapFor(kChannel, 1, key1, carolKey, "carol")),
                                 true};
  // The error does not roll anything back: the key and the member list from before the bad entry
  // remain, so a caller that catches it must not assume the store is unchanged.
  EXPECT_THROW(store.applyChannelKeysResponse(kChannel, 1, manager, members, shares, false), E2eDataError);
  EXPECT_TRUE(store.hasKey(kChannel, 1));
  EXPECT_EQ(store.stateFor(kChannel)->members.size(), 1u);
  // A value that is not a list at all returns false instead of throwing; the error is for a bad
  // entry inside a list.
  EXPECT_FALSE(store.unwrapShares(kChannel, manager, nlohmann::json::object()));
}

}  // namespace
}  // namespace quatrima::e2e::test
