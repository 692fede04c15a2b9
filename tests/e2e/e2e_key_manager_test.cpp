// The keyring in the secure store, peer keys and conversation keys.
#include <string_view>

#include <gtest/gtest.h>

#include "app/platform/secure_store.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_key_manager.h"
#include "toolkit/async/scheduler.h"
#include "vector_support.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::e2e::test {
namespace {

using crypto::Bytes;


// Runs the manager against an in-memory store on a virtual scheduler, so a load or save moves on
// only when a test runs the loop. The fixed wall time makes the creation times of generated keys
// predictable.
class KeyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { loop->setWallTime(std::chrono::system_clock::time_point(std::chrono::hours(490000))); }

  // Runs the future to its end on the virtual loop and rethrows its error.
  template <class T>
  void finish(const qtk::Future<T>& future) {
    loop->runUntilIdle();
    // An ASSERT in a helper leaves only the helper; the calling test goes on after it. The check
    // keeps get() from being called on a future that is not finished.
    ASSERT_TRUE(future.isReady());
    future.get();
  }

  // Runs a save to its end and expects it refused with `userMessage`.
  void expectRefused(const qtk::Future<void>& saving, std::string_view userMessage) {
    loop->runUntilIdle();
    // A save that succeeds stops here, before get(). An error of another type is not caught below
    // and fails the test.
    ASSERT_TRUE(saving.hasError());
    try {
      saving.get();
    } catch (const platform::SecureStoreError& error) {
      EXPECT_EQ(error.userMessage(), userMessage);
    }
  }

  // The loop is declared first and so destroyed last, after the manager and the store that may
  // still have work queued on it.
  qtk::ScopedVirtualScheduler loop;
  std::shared_ptr<platform::InMemorySecureStore> store = std::make_shared<platform::InMemorySecureStore>();
  E2eKeyManager manager{store};
};

TEST_F(KeyManagerTest, LoadVectorsNeverFail) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "keyring_json.json");
  for (const auto& test : file.at("load_keyring")) {
    SCOPED_TRACE(str(test.at("name")));
    // All cases use one manager and overwrite one entry, so each load must also replace the keys
    // that the case before it left in memory.
    store->write(E2eKeyManager::storageKey("u1"), str(test.at("stored_text")));
    finish(manager.load("u1"));
    const auto keys = manager.keys();
    // The sizes must agree before the loop indexes the recorded list.
    ASSERT_EQ(keys->size(), test.at("keys").size());
    for (size_t i = 0; i < keys->size(); ++i) {
      EXPECT_EQ((*keys)[i].id, str(test.at("keys")[i].at("id")));
      EXPECT_EQ(toHex((*keys)[i].privateKey), str(test.at("keys")[i].at("private_key_hex")));
      EXPECT_EQ(formatE2eTime((*keys)[i].created), str(test.at("keys")[i].at("created")));
    }
    const auto current = manager.current();
    if (test.at("current_key_id").is_null()) {
      EXPECT_FALSE(current.has_value());
    } else {
      ASSERT_TRUE(current.has_value());
      EXPECT_EQ(current->id, str(test.at("current_key_id")));
    }
  }
}

TEST_F(KeyManagerTest, KeyringRoundTripThroughTheSecureStore) {
  finish(manager.load("user-7"));
  EXPECT_EQ(manager.ownerUserId(), "user-7");
  EXPECT_TRUE(manager.keys()->empty());
  EXPECT_EQ(manager.keyringStatus(), E2eKeyringStatus::absent);
  const E2eKey first = manager.generate();
  // Moves the clock so that the second key is strictly newer and therefore the current one. With
  // equal times, the place in the list would decide.
  loop->advance(std::chrono::seconds(5));
  const E2eKey second = manager.generate();
  EXPECT_EQ(first.created, toE2eTime(loop->wallNow() - std::chrono::seconds(5)));
  finish(manager.save());
  // The entry name is spelled out instead of taken from storageKey(). A changed prefix would leave
  // stored keyrings behind under the old name, and this line makes such a change visible.
  ASSERT_TRUE(store->entries().contains("quatrima_e2e_keyring_user-7"));
  EXPECT_EQ(store->entries().at("quatrima_e2e_keyring_user-7"), keyringDocument(*manager.keys()));

  // A second manager on the same store plays the part of the next program start: it knows nothing
  // but what was saved.
  E2eKeyManager other(store);
  finish(other.load("user-7"));
  ASSERT_EQ(other.keys()->size(), 2u);
  EXPECT_EQ(other.current()->id, second.id);
  EXPECT_EQ(other.keyById(first.id)->privateKey, first.privateKey);

  finish(other.deleteStored("user-7"));
  EXPECT_FALSE(store->entries().contains("quatrima_e2e_keyring_user-7"));
  // Deleting touches only the stored entry. The keys in memory stay usable until reset() or
  // another load.
  EXPECT_EQ(other.keys()->size(), 2u);
}

// A failing store must not stop load or deleteStored, whose futures end without an error. A failed
// save has to be reported, because the caller would otherwise believe that the new key is stored.
TEST_F(KeyManagerTest, StoreFailuresOnLoadAndDeleteAreQuietButSaveRaises) {
  store->write(E2eKeyManager::storageKey("u"), keyringDocument({e2eKeyFromSeed(Bytes(32, 1), {})}));
  store->setUnavailable(true);
  finish(manager.load("u"));
  EXPECT_TRUE(manager.keys()->empty());
  finish(manager.deleteStored("u"));
  manager.generate();
  const auto saved = manager.save();
  loop->runUntilIdle();
  EXPECT_TRUE(saved.hasError());
}

// The entry holds the whole keyring: saving over one that could not be read would destroy the
// private keys in it.
class UnreadableKeyringTest : public KeyManagerTest {
 protected:
  // Saves after a key was created and expects the refusal that leaves the entry alone.
  void expectSaveRefused() {
    // Adds a key to memory with each call, so there is something unsaved to lose; the refused save
    // leaves that key in memory.
    manager.generate();
    expectRefused(manager.save(), kKeyringUnreadableText);
  }

  const std::string entry = E2eKeyManager::storageKey("u");
};

TEST_F(UnreadableKeyringTest, APassingStoreFailureIsRetriedAndTheStoredKeysKept) {
  const E2eKey stored = e2eKeyFromSeed(Bytes(32, 1), E2eTime(std::chrono::seconds(10)));
  const std::string document = keyringDocument({stored});
  store->write(entry, document);
  store->setUnavailable(true);
  finish(manager.load("u"));
  EXPECT_EQ(manager.keyringStatus(), E2eKeyringStatus::unreadable);
  EXPECT_TRUE(manager.keys()->empty());

  expectSaveRefused();
  store->setUnavailable(false);
  EXPECT_EQ(store->entries().at(entry), document);

  // The store answers again: the next save reads the entry first and keeps what it holds.
  const E2eKey created = *manager.current();
  finish(manager.save());
  EXPECT_EQ(manager.keyringStatus(), E2eKeyringStatus::loaded);
  const auto saved = parseKeyringDocument(store->entries().at(entry));
  ASSERT_TRUE(saved);
  // The keys are ordered by creation time: the stored one from second 10 comes before the one made
  // at the fixture's wall time.
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[0].id, stored.id);
  EXPECT_EQ((*saved)[1].id, created.id);
}

TEST_F(UnreadableKeyringTest, ADamagedEntryIsNeverWrittenOver) {
  // Four kinds of damage: no JSON at all, a "keys" value of the wrong type, an array in place of
  // the object, and a text cut off in the middle.
  for (const std::string damaged : {"not json", R"({"keys":5})", "[1,2]", R"({"keys":[)"}) {
    SCOPED_TRACE(damaged);
    store->write(entry, damaged);
    finish(manager.load("u"));
    EXPECT_EQ(manager.keyringStatus(), E2eKeyringStatus::unreadable);
    expectSaveRefused();
    // The entry must stay exactly as it was, damaged text included, so that nothing in it is lost
    // for good.
    EXPECT_EQ(store->entries().at(entry), damaged);
  }
}

TEST_F(KeyManagerTest, ASaveDuringTheLoadIsRefusedAndTheStoredKeyringStays) {
  const std::string entry = E2eKeyManager::storageKey("u");
  const std::string document = keyringDocument({e2eKeyFromSeed(Bytes(32, 1), {})});
  store->write(entry, document);
  auto loading = manager.load("u");
  // Until the load ends, the keyring in memory is empty: saving it would destroy the stored one.
  expectRefused(manager.save(), kKeyringNotLoadedText);
  EXPECT_EQ(store->entries().at(entry), document);
  finish(loading);
  EXPECT_EQ(manager.keys()->size(), 1u);
  finish(manager.save());
  // Loading and saving without a change gives back the same text, so a needless save does no harm
  // to the entry.
  EXPECT_EQ(store->entries().at(entry), document);
}

TEST_F(KeyManagerTest, SaveWithoutOwnerWritesNothingAndResetForgetsEverything) {
  manager.generate();
  // Without an owner there is no entry to write to. The save still ends without an error, and the
  // generated key exists only in memory.
  finish(manager.save());
  EXPECT_TRUE(store->entries().empty());
  finish(manager.load("u"));
  manager.generate();
  manager.peerKeyChanged("peer", e2eKeyId(Bytes(32, 9)), b64uEncode(Bytes(32, 9)));
  manager.reset();
  EXPECT_FALSE(manager.ownerUserId().has_value());
  EXPECT_TRUE(manager.keys()->empty());
  EXPECT_TRUE(manager.peers().empty());
}

TEST_F(KeyManagerTest, ALaterLoadWinsOverAnEarlierOneStillInFlight) {
  store->write(E2eKeyManager::storageKey("a"), keyringDocument({e2eKeyFromSeed(Bytes(32, 1), {})}));
  // Neither load gets a turn before the loop runs, so both are in flight together. User "a" has a
  // stored key and "b" has none: a key in the result would mean that the overtaken load had still
  // delivered its keys to the wrong owner.
  auto first = manager.load("a");
  auto second = manager.load("b");
  loop->runUntilIdle();
  EXPECT_EQ(manager.ownerUserId(), "b");
  EXPECT_TRUE(manager.keys()->empty());
}

TEST_F(KeyManagerTest, ReplacingAManagerWhileItLoadsIsSafe) {
  auto other = std::make_unique<E2eKeyManager>(store);
  auto pending = other->load("x");
  // The manager is destroyed with its load pending. The remaining work must not reach into the
  // dead object, and the future must still end, or whoever waits for it would wait forever.
  other.reset();
  loop->runUntilIdle();
  EXPECT_TRUE(pending.isReady());
}

TEST_F(KeyManagerTest, MergeKeepsTheUnionAndReportsGrowth) {
  const E2eKey a = e2eKeyFromSeed(Bytes(32, 1), E2eTime(std::chrono::seconds(10)));
  const E2eKey b = e2eKeyFromSeed(Bytes(32, 2), E2eTime(std::chrono::seconds(20)));
  finish(manager.load("u"));
  const E2eKey local = manager.generate();
  const auto before = manager.keys();
  // merge() returns true only if the keyring grew. Merging a again adds nothing and gives false,
  // which tells the caller that there is nothing new to save.
  EXPECT_TRUE(manager.merge({a, b}));
  EXPECT_FALSE(manager.merge({a}));
  ASSERT_EQ(manager.keys()->size(), 3u);
  // The keys from seconds 10 and 20 go in front of the local one, as the list runs from oldest to
  // newest. The local key therefore stays the current one.
  EXPECT_EQ((*manager.keys())[2].id, local.id);
  EXPECT_EQ(manager.current()->id, local.id);
  EXPECT_EQ(before->size(), 1u);  // an older snapshot is never changed
}

TEST_F(KeyManagerTest, KeyIdChecksOfPeerKeys) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "dm_keys.json");
  for (const auto& test : file.at("key_id_checks")) {
    SCOPED_TRACE(str(test.at("name")));
    // A new manager for each case, so that a key accepted earlier cannot hide a refusal.
    E2eKeyManager fresh(store);
    const std::string publicKey = b64uEncode(fromHex(str(test.at("public_key_hex"))));
    const std::string claimed = str(test.at("claimed_key_id"));
    const bool valid = test.at("valid").get<bool>();
    EXPECT_EQ(fresh.peerKeyChanged("peer", claimed, publicKey), valid);
    // The two calls answer different questions. peerKeyChanged tells here whether the key was
    // accepted, while setPeerKeys reports a change even when the claimed id does not fit the key.
    // The lines below show that such a key is not kept.
    EXPECT_EQ(fresh.setPeerKeys("other", {{"current", claimed}, {"keys", {{claimed, publicKey}}}}), true);
    EXPECT_EQ(fresh.peerCurrentId("other").has_value(), valid);
    EXPECT_EQ(fresh.peerPublicKey("other", claimed).has_value(), valid);
  }
}

TEST_F(KeyManagerTest, PeerEntriesAddKeysAndReportChanges) {
  const Bytes k1(32, 1), k2(32, 2);
  const std::string id1 = e2eKeyId(k1), id2 = e2eKeyId(k2);
  const nlohmann::json entry = {{"current", id1}, {"keys", {{id1, b64uEncode(k1)}}}};
  EXPECT_TRUE(manager.setPeerKeys("bob", entry));
  // Repeating an entry changes nothing and gives false, as does a value that is not an object.
  EXPECT_FALSE(manager.setPeerKeys("bob", entry));
  EXPECT_FALSE(manager.setPeerKeys("bob", nlohmann::json::array()));

  // "current" naming a key that fails verification leaves the peer without a current key.
  EXPECT_TRUE(manager.setPeerKeys("bob", {{"current", id2}, {"keys", {{id2, b64uEncode(k1)}}}}));
  EXPECT_FALSE(manager.peerCurrentId("bob").has_value());
  EXPECT_TRUE(manager.peerPublicKey("bob", id1).has_value());  // old keys stay

  EXPECT_TRUE(manager.peerKeyChanged("bob", id2, b64uEncode(k2)));
  EXPECT_FALSE(manager.peerKeyChanged("bob", id2, b64uEncode(k2)));
  EXPECT_EQ(manager.peerCurrentId("bob"), id2);
  // A key that cannot be decoded is refused, even under an id that is already known.
  EXPECT_FALSE(manager.peerKeyChanged("bob", id1, "not base64!"));
}

TEST_F(KeyManagerTest, ConversationKeysMatchTheOtherSideAndAreCached) {
  E2eKeyManager bob(store);
  finish(manager.load("alice"));
  finish(bob.load("bob"));
  const E2eKey aliceKey = manager.generate();
  const E2eKey bobKey = bob.generate();
  // Alice has her own key but knows none of Bob's yet, so no conversation key can be derived.
  EXPECT_FALSE(manager.currentConversation("bob").has_value());

  manager.peerKeyChanged("bob", bobKey.id, b64uEncode(bobKey.publicKey));
  bob.peerKeyChanged("alice", aliceKey.id, b64uEncode(aliceKey.publicKey));
  const auto fromAlice = manager.currentConversation("bob");
  const auto fromBob = bob.currentConversation("alice");
  ASSERT_TRUE(fromAlice.has_value());
  ASSERT_TRUE(fromBob.has_value());
  // Each manager uses its own private key and the other's public one, and both must arrive at the
  // same key.
  EXPECT_EQ(fromAlice->key, fromBob->key);
  EXPECT_EQ(fromAlice->myKeyId, aliceKey.id);
  EXPECT_EQ(fromAlice->peerKeyId, bobKey.id);

  const std::string envelope = encryptE2eEnvelope(fromAlice->key, "selam", bobKey.id, "bob", aliceKey.id, "alice");
  const auto parsed = parseE2eEnvelope(envelope);
  // After the peer come the own key id and then the peer's. Bob is the recipient, so his own id is
  // the envelope's recipientKeyId. Reading a message he had sent himself would need the two
  // swapped.
  const auto key = bob.conversationKey("alice", parsed->recipientKeyId, parsed->senderKeyId);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(decryptE2eEnvelope(*parsed, *key, "bob", "alice"), "selam");

  // An unknown own key id and an unknown peer both give no value instead of an error.
  EXPECT_FALSE(manager.conversationKey("bob", "unknownKeyId", bobKey.id).has_value());
  EXPECT_FALSE(manager.conversationKey("carol", aliceKey.id, bobKey.id).has_value());
}

}  // namespace
}  // namespace quatrima::e2e::test
