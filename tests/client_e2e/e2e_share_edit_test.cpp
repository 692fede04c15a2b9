// What the key distribution does around ordinary room messages: game-server shares that stay
// readable, edits that are always sealed and retried after epoch rejections, and the friend
// key requests a long friend list makes.
#include <gtest/gtest.h>

#include <deque>

#include "app/models/game_server_share.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "tests/client_e2e/e2e_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;

std::string shareText() {
  return GameServerShare::fromJson(
             {{"game", "cs2"}, {"name", "Akşam maçı"}, {"host", "10.0.0.5"}, {"port", 27015}, {"password", "gizli"}})
      ->encode();
}

class E2eShareEditTest : public E2eClientTest {
 protected:
  // The body of every desktop notification raised so far, in order.
  std::vector<std::string> notificationBodies() const {
    std::vector<std::string> bodies;
    for (const auto& call : launcher->calls()) {
      if (!call.argv.empty() && call.argv[0] == "notify-send") bodies.push_back(call.argv.back());
    }
    return bodies;
  }

  // Shows `device` the channel with one message of its own in it, as the room screen would.
  void showChannel(Device& device, const std::string& messageId) {
    QuatrimaStateChanges changes;
    changes.selectedChannelId = std::string(kChannel);
    changes.messages = ChatMessageList({roomMessage(messageId, "a", "eski")});
    Access::update(*device.client, changes);
  }
};

TEST_F(E2eShareEditTest, ASharePassesAsPlainTextAndIsShownAsAShareWhileOtherTextsAreSealed) {
  Device& a = signIn("a", "pw-a");
  Device& b = signIn("b", "pw-b");
  const auto sealed =
      await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "oda sırrı"}}, false));
  ASSERT_TRUE(sealed.has_value());
  EXPECT_TRUE(e2e::isRoomEnvelope((*sealed)["content"].get<std::string>()));

  // The channel has an epoch and its key; the share still goes out as it is, with its other keys.
  const json share = {{"type", "sendMessage"}, {"channelId", kChannel}, {"content", shareText()}, {"clientMessageId", "q1"}};
  const auto prepared = await(a.e2e().prepareOutgoing(share, false));
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(*prepared, share);
  EXPECT_EQ(server->countOfType("createChannelEpoch"), 1u);
  ASSERT_TRUE(Access::send(*a.client, *prepared));
  ASSERT_TRUE(Access::send(*a.client, *sealed));
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("sendMessage") == 2; }));
  EXPECT_TRUE(wireHolds("QUATRIMA-SERVER:1:"));
  EXPECT_FALSE(wireHolds("oda sırrı"));
  // A text that only looks like a share is no exemption.
  const std::string forged = "QUATRIMA-SERVER:1:{\"game\":\"cs2\"}";
  const auto forgedSealed =
      await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", forged}}, false));
  ASSERT_TRUE(forgedSealed.has_value());
  EXPECT_TRUE(e2e::isRoomEnvelope((*forgedSealed)["content"].get<std::string>()));

  // b shows the share as it arrived, and the notification reads as its preview.
  QuatrimaStateChanges selected;
  selected.selectedChannelId = std::string(kChannel);
  Access::update(*b.client, selected);
  launcher->clearCalls();
  Access::receive(*b.client, {{"type", "message"},
                              {"message", {{"id", "r1"}, {"channelId", kChannel}, {"userId", "a"}, {"name", "Ayşe"},
                                           {"content", shareText()}}}});
  ASSERT_EQ(b.client->state().messages().size(), 1u);
  EXPECT_TRUE(GameServerShare::parse(b.client->state().messages()[0].content).has_value());
  Access::receive(*b.client, {{"type", "friendMessage"},
                              {"userId", "a"},
                              {"message", {{"id", "d1"}, {"userId", "a"}, {"name", "Ayşe"}, {"content", shareText()}}}});
  const std::string preview = "🎮 Akşam maçı · 10.0.0.5:27015 · Şifreli";
  ASSERT_TRUE(pumpUntil([&] { return notificationBodies().size() == 2; }));
  EXPECT_EQ(notificationBodies(), (std::vector<std::string>{preview, preview}));

  // An edit that turns a message into a share is sealed like every edit.
  showChannel(a, "r0");
  auto edit = a.client->rooms().chat().editMessage("r0", shareText());
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("editMessage") == 1; }));
  EXPECT_TRUE(e2e::isRoomEnvelope(server->framesOfType("editMessage")[0]["content"].get<std::string>()));
  Access::receive(*a.client, {{"type", "messageUpdated"},
                              {"message", {{"id", "r0"}, {"channelId", kChannel}, {"userId", "a"},
                                           {"content", server->framesOfType("editMessage")[0]["content"]}}}});
  EXPECT_TRUE(await(edit).ok);
}

TEST_F(E2eShareEditTest, EditsAreSealedAgainWithFreshKeysAfterEpochRejectionsOnly) {
  Device& a = signIn("a", "pw-a");
  ASSERT_TRUE(await(a.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", "x"}}, false)));
  showChannel(a, "m1");
  // Each "editMessage" is answered by the next scripted reply: an error code, or "" for the echo.
  std::deque<std::string> replies;
  server->answer("editMessage", [&replies](test::FakeConnection& connection, const json& frame) {
    if (replies.empty()) return;
    const std::string reply = replies.front();
    replies.pop_front();
    if (reply.empty()) {
      connection.send({{"type", "messageUpdated"},
                       {"message", {{"id", frame["messageId"]}, {"channelId", kChannel}, {"userId", "a"},
                                    {"content", frame["content"]}}}});
    } else {
      connection.send({{"type", "error"}, {"code", reply}, {"message", "reddedildi"}});
    }
  });
  const struct {
    const char* what;
    std::vector<std::string> replies;
    std::size_t sent;
    bool ok;
    std::optional<std::string> code;
  } cases[] = {
      {"accepted at once", {""}, 1, true, std::nullopt},
      {"a conflict, then accepted", {"channel_epoch_conflict", ""}, 2, true, std::nullopt},
      {"three epoch rejections", {"channel_epoch_stale", "channel_rotate_required", "channel_epoch_stale"}, 3, false,
       "channel_epoch_stale"},
      {"a rejection that is not about epochs", {"message_window_expired"}, 1, false, "message_window_expired"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    replies.assign(item.replies.begin(), item.replies.end());
    server->clearFrames();
    const RequestOutcome outcome = await(a.client->rooms().chat().editMessage("m1", "düzeltilmiş metin"));
    EXPECT_EQ(outcome.ok, item.ok);
    EXPECT_EQ(outcome.errorCode, item.code);
    const auto edits = server->framesOfType("editMessage");
    ASSERT_EQ(edits.size(), item.sent);
    std::set<std::string> envelopes;
    for (const auto& frame : edits) {
      EXPECT_EQ(frame["messageId"], "m1");
      envelopes.insert(frame["content"].get<std::string>());
      EXPECT_TRUE(e2e::isRoomEnvelope(frame["content"].get<std::string>()));
    }
    EXPECT_EQ(envelopes.size(), item.sent);  // sealed anew each time
    // Every retry first fetches the channel's keys again.
    EXPECT_EQ(server->countOfType("getChannelKeys"), item.sent - 1);
  }
  EXPECT_FALSE(wireHolds("düzeltilmiş metin"));
}

TEST_F(E2eShareEditTest, AFriendListOf250AsksForTheirKeysInSlicesOf100OncePerSetUp) {
  Device& a = signIn("a", "pw-a");
  json friends = json::array();
  for (int i = 0; i < 250; ++i) {
    const std::string id = "f" + std::to_string(i);
    friends.push_back({{"id", id}, {"name", id}, {"username", id}, {"status", "accepted"}});
  }
  friends.push_back({{"id", "p1"}, {"name", "p1"}, {"username", "p1"}, {"status", "pending"}, {"incoming", true}});
  server->clearFrames();
  Access::receive(*a.client, {{"type", "friendList"}, {"friends", friends}});
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("getE2eKeys") == 3; }));
  const auto requests = server->framesOfType("getE2eKeys");
  std::vector<std::string> asked;
  for (const auto& request : requests) {
    for (const auto& id : request["userIds"]) asked.push_back(id.get<std::string>());
  }
  EXPECT_EQ(requests[0]["userIds"].size(), 100u);
  EXPECT_EQ(requests[1]["userIds"].size(), 100u);
  EXPECT_EQ(requests[2]["userIds"].size(), 50u);
  ASSERT_EQ(asked.size(), 250u);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(asked[static_cast<std::size_t>(i)], "f" + std::to_string(i));

  // The next list asks only for the friend who is new in it.
  friends.push_back({{"id", "f250"}, {"name", "f250"}, {"username", "f250"}, {"status", "accepted"}});
  Access::receive(*a.client, {{"type", "friendList"}, {"friends", friends}});
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("getE2eKeys") == 4; }));
  EXPECT_EQ(server->framesOfType("getE2eKeys")[3]["userIds"], json::array({"f250"}));
  // A forced request for a friend asked a moment ago waits for its 20 s.
  a.e2e().requestFriendKeys({"f3"}, true);
  test::pumpFor(std::chrono::milliseconds(50), time.get());
  EXPECT_EQ(server->countOfType("getE2eKeys"), 4u);
}

}  // namespace
}  // namespace quatrima
