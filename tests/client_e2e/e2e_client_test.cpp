// Direct and room messages between real clients that relay only through the fake server, the
// second device's restore from the backup, and the cases where the server or a peer could be
// hostile.
#include <gtest/gtest.h>

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_keyring_backup.h"
#include "tests/client_e2e/e2e_fixture.h"

namespace quatrima {
namespace {

// Signs in clients a, b and c against a fake server whose relay keeps channel members and backups
// and passes key messages on. The tests seal content through prepareOutgoing, then either send the
// frame or hand its envelope straight to another device's open calls, so sealing and opening can
// be checked without a delivery in between. Server events are produced by the relay or injected
// with QuatrimaClientTestAccess::receive, and results are read from client state and from the
// frames the server recorded. Order matters throughout: a peer's key comes before a sealed direct
// message, and the first prepared room message creates the channel's epoch.
TEST_F(E2eClientTest, MessagesTravelOnlyAsEnvelopesAndASecondDeviceReadsThemFromTheBackup) {
  Device& a = signIn("a", "pw-a");
  Device& b = signIn("b", "pw-b");
  // Both sides learn the other's key up front, so neither the sealing by a nor the opening by b
  // depends on a key request made along the way.
  learnPeer(a, "b");
  learnPeer(b, "a");

  // Direct message: sealed by a, readable by b.
  const auto dm = await(a.e2e().prepareOutgoing({{"type", "sendFriendMessage"}, {"userId", "b"}, {"content", "merhaba gizli"}}, false));
  ASSERT_TRUE(dm.has_value());
  const std::string dmEnvelope = (*dm)["content"];
  ASSERT_TRUE(e2e::isE2eEnvelope(dmEnvelope));
  // The wireHolds checks further down search the frames the server recorded. A message that was
  // prepared but not sent would pass them without proving anything.
  ASSERT_TRUE(QuatrimaClientTestAccess::send(*a.client, *dm));
  EXPECT_EQ(await(b.e2e().openDirectMessage(directMessage("m1", "a", "b", dmEnvelope), "a")).content, "merhaba gizli");

  // Room message: the first one creates epoch 1 with shares for both members.
  relay.setAnnounceEpochs(false);
  const auto sealed = await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "oda sırrı"}}, false));
  ASSERT_TRUE(sealed.has_value());
  // The epoch is created while prepareOutgoing runs, so its frame is already recorded here
  // although the room message itself has not been sent yet.
  ASSERT_EQ(server->countOfType("createChannelEpoch"), 1u);
  EXPECT_EQ(server->framesOfType("createChannelEpoch")[0]["epoch"], 1);
  ASSERT_TRUE(QuatrimaClientTestAccess::send(*a.client, *sealed));
  const std::string roomEnvelope = (*sealed)["content"];

  // b sees it before it has the channel's keys: a placeholder, replaced once the keys arrive.
  QuatrimaStateChanges selected;
  selected.selectedChannelId = std::string(kChannel);
  QuatrimaClientTestAccess::update(*b.client, selected);
  // While the server is silent, b cannot get the channel's shares, so openRoomMessage has to
  // settle for the placeholder instead of the text.
  server->setSilent(true);
  const ChatMessage shown = await(b.e2e().openRoomMessage(roomMessage("r1", "a", roomEnvelope)));
  EXPECT_EQ(shown.content, "🔒 Anahtar bekleniyor");
  QuatrimaStateChanges listed;
  // openRoomMessage hands back a message; the test puts it into the state's list itself, because
  // the replacement is later looked for at messages()[0].
  listed.messages = ChatMessageList({shown});
  QuatrimaClientTestAccess::update(*b.client, listed);
  server->setSilent(false);
  // The server answers again before this frame goes out. In the other order, a key fetch triggered
  // by the frame could meet the silent server, and the placeholder would stay.
  relay.sendTo("b", {{"type", "channelKeysChanged"}, {"channelId", kChannel}});
  ASSERT_TRUE(pumpUntil([&] { return b.client->state().messages()[0].content == "oda sırrı"; }));

  EXPECT_FALSE(wireHolds("merhaba gizli"));
  EXPECT_FALSE(wireHolds("oda sırrı"));

  // A second device of a restores a's keyring with the password and reads the old messages.
  Device& a2 = signIn("a", "pw-a");
  // Each device has its own store, which starts with only a session token. An equal key id
  // therefore means the keyring was restored; a newly generated key would have a different id.
  EXPECT_EQ(a2.e2e().keyManager().current()->id, a.e2e().keyManager().current()->id);
  learnPeer(a2, "b");
  // The last argument is the other side of the conversation, not the sender. Here a reads a
  // message it sent itself, so the peer is b, while b passed a for the same envelope.
  EXPECT_EQ(await(a2.e2e().openDirectMessage(directMessage("m1", "a", "b", dmEnvelope), "b")).content, "merhaba gizli");
  // The key of epoch 1 is requested and waited for before the old message is opened; otherwise the
  // result could be the placeholder b got above.
  a2.e2e().requestChannelKeys(kChannel, true);
  ASSERT_TRUE(pumpUntil([&] { return a2.e2e().roomKeys().hasKey(kChannel, 1); }));
  EXPECT_EQ(await(a2.e2e().openRoomMessage(roomMessage("r1", "a", roomEnvelope))).content, "oda sırrı");
}

TEST_F(E2eClientTest, AFirstDirectMessageAsksForTheFriendsKeyBeforeFallingBackToPlainText) {
  Device& a = signIn("a", "pw-a");
  signIn("b", "pw-b");  // b published its key after a last asked the server (never, here)
  // Guards the premise: if a already held b's key, the envelope below would not show that
  // prepareOutgoing asks for a missing one.
  ASSERT_FALSE(a.e2e().keyManager().peerCurrentId("b").has_value());

  const auto toB = await(a.e2e().prepareOutgoing({{"type", "sendFriendMessage"}, {"userId", "b"}, {"content", "ilk"}}, false));
  ASSERT_TRUE(toB.has_value());
  const std::string sealed = (*toB)["content"];
  EXPECT_TRUE(e2e::isE2eEnvelope(sealed)) << "sent in clear: " << sealed;

  // c never published a key: one answer later the message goes out as plain text, and within
  // 20 s the next one does not ask again.
  const auto keyRequests = server->countOfType("getE2eKeys");
  for (const char* text : {"düz bir", "düz iki"}) {
    const auto toC = await(a.e2e().prepareOutgoing({{"type", "sendFriendMessage"}, {"userId", "c"}, {"content", text}}, false));
    ASSERT_TRUE(toC.has_value());
    EXPECT_EQ((*toC)["content"], text);
  }
  // The count also holds earlier requests, such as the one for b, so it is compared with the value
  // taken before the loop: from n, two messages to c must lead to n + 1, not n + 2.
  EXPECT_EQ(server->countOfType("getE2eKeys"), keyRequests + 1);
}

TEST_F(E2eClientTest, ASignOutDropsAKeyAnswerQueuedBeforeIt) {
  Device& a = signIn("a", "pw-a");
  QuatrimaClientTestAccess::receive(*a.client, {{"type", "channelKeys"}, {"channelId", "chan-x"}, {"currentEpoch", 3},
                                                {"shares", nlohmann::json::array()}, {"members", nlohmann::json::array()}});
  // Nothing is pumped between the two frames, so work the key answer left in the queue runs after
  // the sign-out. It must not bring back state for chan-x.
  QuatrimaClientTestAccess::receive(*a.client, {{"type", "loggedOut"}});
  // When nothing should happen there is no event to wait for, so the loop runs for a fixed time to
  // give the queued answer its chance.
  test::pumpFor(std::chrono::milliseconds(50), time.get());
  EXPECT_EQ(a.e2e().roomKeys().stateFor("chan-x"), nullptr);
  EXPECT_FALSE(a.e2e().ready());
}

TEST_F(E2eClientTest, KeyRequestsAreAnsweredOnlyForAMembersPublishedKey) {
  Device& a = signIn("a", "pw-a");
  Device& b = signIn("b", "pw-b");
  // Leaves a holding the key of epoch 1, so a refusal below comes from the check of the requester
  // and not from a having nothing to share.
  ASSERT_TRUE(await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "x"}}, false)));
  const e2e::E2eKey bKey = *b.e2e().keyManager().current();
  const e2e::E2eKey stranger = e2e::generateE2eKey();
  struct Case {
    const char* what;
    std::string userId;
    // Refers to bKey or stranger above, which must outlive the table.
    const e2e::E2eKey& key;
    bool answered;
  };
  const Case cases[] = {
      {"a user who is no member", "c", stranger, false},
      {"a member under a key it never published", "b", stranger, false},
      {"a member under its published key", "b", bKey, true},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    server->clearFrames();
    QuatrimaClientTestAccess::receive(*a.client, {{"type", "channelKeyRequest"}, {"channelId", kChannel},
                                                  {"userId", item.userId}, {"recipientKeyId", item.key.id},
                                                  {"publicKey", e2e::b64uEncode(item.key.publicKey)},
                                                  {"epochs", {1, 1}}});
    test::pumpFor(std::chrono::milliseconds(100), time.get());
    const auto answers = server->framesOfType("shareChannelKeys");
    ASSERT_EQ(answers.size(), item.answered ? 1u : 0u);
    if (item.answered) {
      EXPECT_EQ(answers[0]["shares"].size(), 1u);  // the repeated epoch once
    }
  }
}

// A member who joined after the other members last fetched the channel's keys asks for them;
// the member holding them looks at the member list once more and answers.
TEST_F(E2eClientTest, AMemberWhoJoinedLaterGetsTheKeysAfterOneRefresh) {
  Device& a = signIn("a", "pw-a");
  ASSERT_TRUE(await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "x"}}, false)));
  // c joins only after a has created epoch 1 for members a and b, so the member list a knows lacks
  // c and has to be fetched again.
  relay.addMember(kChannel, "c");
  Device& c = signIn("c", "pw-c");
  server->clearFrames();
  ASSERT_TRUE(QuatrimaClientTestAccess::send(*c.client, {{"type", "requestChannelKeys"}, {"channelId", kChannel}}));
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("shareChannelKeys") == 1; }))
      << "the member holding the keys never answered the new member";
  EXPECT_EQ(server->framesOfType("shareChannelKeys")[0]["userId"], "c");
  // The relay tells c of the new shares, and c fetches them.
  ASSERT_TRUE(pumpUntil([&] { return c.e2e().roomKeys().hasKey(kChannel, 1); })) << "c never held epoch 1";

  // Someone the fresh list does not name either is refused after that one refresh.
  const e2e::E2eKey stranger = e2e::generateE2eKey();
  // Cleared so that the getChannelKeys counted below belongs to this request and not to the
  // fetches c caused before.
  server->clearFrames();
  QuatrimaClientTestAccess::receive(*a.client, {{"type", "channelKeyRequest"}, {"channelId", kChannel},
                                                {"userId", "z"}, {"recipientKeyId", stranger.id},
                                                {"publicKey", e2e::b64uEncode(stranger.publicKey)}, {"epochs", {1}}});
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("getChannelKeys") == 1; }, std::chrono::seconds(5)));
  // Stopping at the first getChannelKeys would miss a share sent after the refresh or a second
  // refresh, so both counts are taken after a further 200 ms.
  test::pumpFor(std::chrono::milliseconds(200), time.get());
  EXPECT_EQ(server->countOfType("shareChannelKeys"), 0u);
  EXPECT_EQ(server->countOfType("getChannelKeys"), 1u);
}

// Key messages are written with their keys in the order the server reads them.
TEST_F(E2eClientTest, KeyMessagesKeepTheirKeyOrder) {
  Device& a = signIn("a", "pw-a");
  Device& b = signIn("b", "pw-b");
  // keysOfFirst parses the raw text as ordered_json. A plain nlohmann::json object sorts its keys
  // and would hide a wrong order.
  EXPECT_EQ(keysOfFirst("publishE2eKey"), (std::vector<std::string>{"type", "keyId", "publicKey", "backup", "capabilities"}));
  ASSERT_TRUE(await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "x"}}, false)));
  EXPECT_EQ(keysOfFirst("createChannelEpoch"),
            (std::vector<std::string>{"type", "channelId", "epoch", "sharerKeyId", "shares", "capabilities"}));
  const e2e::E2eKey bKey = *b.e2e().keyManager().current();
  // The request carries b's published key, because a request under any other key gets no
  // shareChannelKeys frame to inspect.
  QuatrimaClientTestAccess::receive(*a.client, {{"type", "channelKeyRequest"}, {"channelId", kChannel}, {"userId", "b"},
                                                {"recipientKeyId", bKey.id},
                                                {"publicKey", e2e::b64uEncode(bKey.publicKey)}, {"epochs", {1}}});
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("shareChannelKeys") == 1; }));
  EXPECT_EQ(keysOfFirst("shareChannelKeys"), (std::vector<std::string>{"type", "channelId", "userId", "sharerKeyId",
                                                                       "recipientKeyId", "shares", "capabilities"}));
  QuatrimaStateChanges shown;
  shown.selectedChannelId = std::string(kChannel);
  shown.messages = ChatMessageList({roomMessage("m1", "a", "eski")});
  QuatrimaClientTestAccess::update(*a.client, shown);
  // The outcome is not awaited: once the frame has reached the server, its key order can be
  // checked.
  auto edit = a.client->rooms().chat().editMessage("m1", "yeni");
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("editMessage") == 1; }));
  EXPECT_EQ(keysOfFirst("editMessage"), (std::vector<std::string>{"type", "messageId", "content", "capabilities"}));
}

TEST_F(E2eClientTest, KeyChangesAndPlainMessagesInEncryptedChatsAreMarked) {
  Device& a = signIn("a", "pw-a");
  signIn("b", "pw-b");
  learnPeer(a, "b");
  // Read before the change arrives, since previousKeyId has to match the key a knew until then.
  const std::string before = *a.e2e().keyManager().peerCurrentId("b");
  const e2e::E2eKey replacement = e2e::generateE2eKey();
  QuatrimaClientTestAccess::receive(*a.client, {{"type", "e2eKeyChanged"}, {"userId", "b"}, {"keyId", replacement.id},
                                                {"publicKey", e2e::b64uEncode(replacement.publicKey)}});
  ASSERT_TRUE(a.e2e().peerKeyChanges().contains("b"));
  EXPECT_EQ(a.e2e().peerKeyChanges().at("b").previousKeyId, before);
  EXPECT_EQ(a.e2e().peerKeyChanges().at("b").currentKeyId, replacement.id);

  // The mark depends on what a knows of the peer: b has a key, so plain text stands out, while c
  // has published none and its plain text is ordinary.
  EXPECT_TRUE(await(a.e2e().openDirectMessage(directMessage("p1", "b", "a", "düz"), "b")).notEncrypted);
  EXPECT_FALSE(await(a.e2e().openDirectMessage(directMessage("p2", "c", "a", "düz"), "c")).notEncrypted);
  ChatMessage plainRoom = roomMessage("p3", "b", "düz");
  EXPECT_FALSE(await(a.e2e().openRoomMessage(plainRoom)).notEncrypted);  // no epoch yet
  // Preparing a room message creates the epoch. The same plainRoom is opened before and after, so
  // the channel's state alone accounts for the different mark.
  ASSERT_TRUE(await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "x"}}, false)));
  EXPECT_TRUE(await(a.e2e().openRoomMessage(plainRoom)).notEncrypted);
}

TEST_F(E2eClientTest, ABackupThePasswordCannotOpenIsNeverOverwritten) {
  const std::string otherPassword = e2e::wrapKeyring({e2e::generateE2eKey()}, "another password", "c");
  // The backup has to be in place before signIn, whose key set-up looks for it. It is wrapped
  // under another password, so pw-c cannot open it.
  relay.setBackup("c", otherPassword);
  Device& c = signIn("c", "pw-c");
  EXPECT_EQ(relay.backupOf("c"), otherPassword);
  const auto published = server->framesOfType("publishE2eKey");
  ASSERT_EQ(published.size(), 1u);
  // c still becomes ready and publishes a key, but the frame leaves out the backup member;
  // including one would replace a keyring that the other password can still open.
  EXPECT_FALSE(published[0].contains("backup"));
  // The fragment is Turkish for "was not overwritten": the user is told why the backup stayed as
  // it was.
  EXPECT_NE(c.client->state().status().find("üzerine yazılmadı"), std::string::npos);
}

}  // namespace
}  // namespace quatrima
