// The selected channel's chat: every chat message type through its handler, with one
// notification per frame and one more when an envelope is opened later.
#include "tests/client_chat/chat_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// Frames are fed straight into a signed-in client with channel c1 of ROOM1 selected, and the tests
// compare the visible list, the notification count and the recorded sounds and commands. Sealed
// content waits in the scripted encryption until releaseRoom supplies the opened text, which lets
// a test place other frames in between. Frames are given as JSON objects, or as raw text where key
// order or a repeated key matters. chat builds a message from u2, and tests that need another
// sender overwrite its userId.
json chat(const std::string& id, const std::string& content, const std::string& channel = "c1") {
  return {{"id", id}, {"channelId", channel}, {"userId", "u2"}, {"name", "Ece"}, {"content", content}};
}

class RoomChatTest : public ChatTest {
 protected:
  void SetUp() override {
    signIn();
    Access::useChatEncryption(*client, encryption);
    enterRoom("ROOM1", "c1", "v1");
  }
  void receive(const json& frame) { Access::receive(*client, frame); }
  std::vector<std::string> contents() const {
    std::vector<std::string> result;
    for (const ChatMessage& message : client->state().messages()) result.push_back(message.content);
    return result;
  }

  ScriptedEncryption encryption;
};

TEST_F(RoomChatTest, AListIsShownAtOnceWhenPlainAndOnlyOnceEveryEnvelopeIsOpen) {
  // Signing in and entering the room may have notified already, so the count starts here.
  notifications = 0;
  receive({{"type", "messageList"}, {"channelId", "c1"}, {"messages", json::array({chat("1", "a"), chat("2", "b")})}});
  EXPECT_EQ(contents(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(notifications, 1);

  // One sealed entry holds back the whole list: a and b stay visible until the new list is
  // complete, and the plain d is not shown early.
  receive({{"type", "messageList"}, {"channelId", "c1"}, {"messages", json::array({chat("3", "e2g1.x"), chat("4", "d")})}});
  EXPECT_EQ(contents(), (std::vector<std::string>{"a", "b"}));
  encryption.releaseRoom("açık");
  settle();
  EXPECT_EQ(contents(), (std::vector<std::string>{"a", "b"}));  // the second one is still being opened
  // In a list that holds an envelope the plain d passes through the encryption as well, so it
  // needs a release of its own.
  encryption.releaseRoom("d");
  settle();
  EXPECT_EQ(contents(), (std::vector<std::string>{"açık", "d"}));
  // The plain list accounts for one, and the mixed list for two: its arrival and its opening.
  EXPECT_EQ(notifications, 3);

  // An answer for a channel that is no longer selected is dropped.
  receive({{"type", "messageList"}, {"channelId", "c7"}, {"messages", json::array({chat("9", "z", "c7")})}});
  EXPECT_EQ(contents(), (std::vector<std::string>{"açık", "d"}));
}

TEST_F(RoomChatTest, APlainMessageOvertakesAnEnvelopeStillBeingOpened) {
  notifications = 0;
  receive({{"type", "message"}, {"message", chat("1", "e2g1.sealed")}});
  receive({{"type", "message"}, {"message", chat("2", "düz")}});
  EXPECT_EQ(contents(), std::vector<std::string>{"düz"});
  // Both frames notify, although the sealed one has added nothing to the list yet.
  EXPECT_EQ(notifications, 2);
  encryption.releaseRoom("gizli");
  settle();
  // An opened message joins at the end when its opening finishes and does not go back to its place
  // of arrival, so the envelope that came first is listed second.
  EXPECT_EQ(contents(), (std::vector<std::string>{"düz", "gizli"}));
  EXPECT_EQ(notifications, 3);
  // A message of another channel is not listed.
  receive({{"type", "message"}, {"message", chat("3", "öteki", "c2")}});
  EXPECT_EQ(client->state().messages().size(), 2u);
}

TEST_F(RoomChatTest, AMessageTakesTheProfileKeysItLacksFromWhatTheRosterSaid) {
  // The message below is matched to this entry by userId u2, not by the connection id. It carries
  // no name, colour or image, so the values checked later can only come from here.
  receive({{"type", "roster"},
           {"users", json::array({{{"id", "conn-2"}, {"userId", "u2"}, {"name", "Ece Y."}, {"avatarColor", "#112233"},
                                   {"avatarImage", "/a.png"}, {"nameColor", "#445566"}}})}});
  // This goes in as raw text because a json object cannot hold the key content twice.
  Access::receiveText(
      *client, R"({"type":"message","message":{"id":"1","channelId":"c1","userId":"u2","content":"merhaba","content":"selam"}})");
  ASSERT_EQ(client->state().messages().size(), 1u);
  const ChatMessage& message = client->state().messages()[0];
  EXPECT_EQ(message.content, "selam");  // a repeated key gives its last value
  EXPECT_EQ(message.name, "Ece Y.");
  EXPECT_EQ(message.avatarColor, "#112233");
  EXPECT_EQ(message.avatarImage, "/a.png");
  EXPECT_EQ(message.nameColor, "#445566");
  // A payload that is no object reads as an empty message, which no channel lists.
  receive({{"type", "message"}, {"message", "metin"}});
  EXPECT_EQ(client->state().messages().size(), 1u);
}

// Each arrival asks the rules with its sender and, for a room, its channel; an allowed one plays
// the message sound, and only another member's raises a desktop notification.
TEST_F(RoomChatTest, ArrivalsSoundAndNotifyAsTheRulesForSenderAndChannelSay) {
  // Only c2 and u9 have a rule, and it is off. Senders and channels without a rule count as
  // allowed.
  receive({{"type", "notificationPreferences"},
           {"settings", {{"channels", {{"c2", {{"messages", false}}}}}, {"people", {{"u9", {{"messages", false}}}}}}}});
  // The launcher records the commands it is given, so desktop notifications are counted by picking
  // out the notify-send command lines.
  const auto notifySends = [this] {
    std::size_t count = 0;
    for (const auto& call : launcher->calls()) count += !call.argv.empty() && call.argv[0] == "notify-send";
    return count;
  };
  // chat writes u2 as the sender, so the other two are set afterwards: a is the signed-in account,
  // and u9 is the person whose rule is off.
  json own = chat("5", "benden");
  own["userId"] = "a";
  json muted = chat("6", "susturulmuş");
  muted["userId"] = "u9";
  const json directFromFriend = {{"id", "7"}, {"userId", "f1"}, {"content", "dm"}};
  // Both direct frames name f1 as the conversation. Only the userId inside the message tells that
  // the user wrote this one.
  const json directFromMe = {{"id", "8"}, {"userId", "a"}, {"content", "dm2"}};
  struct Case {
    const char* name;
    json frame;
    bool sound;
    bool notification;
  } cases[] = {
      {"another member in an open channel", {{"type", "message"}, {"message", chat("1", "merhaba")}}, true, true},
      {"a channel whose rule is off", {{"type", "message"}, {"message", chat("2", "sessiz", "c2")}}, false, false},
      {"the user's own message", {{"type", "message"}, {"message", own}}, true, false},
      {"a person whose rule is off", {{"type", "message"}, {"message", muted}}, false, false},
      {"a direct message", {{"type", "friendMessage"}, {"userId", "f1"}, {"message", directFromFriend}}, true, true},
      {"the user's own direct message", {{"type", "friendMessage"}, {"userId", "f1"}, {"message", directFromMe}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sounds and launcher calls add up over the cases, so each case is measured by its difference
    // from these two counts.
    const std::size_t sounds0 = sounds->played.size();
    const std::size_t notes0 = notifySends();
    receive(c.frame);
    settle();
    // This stops the test on a wrong count, because back() below needs at least one played sound.
    ASSERT_EQ(sounds->played.size(), sounds0 + (c.sound ? 1 : 0));
    if (c.sound) {
      EXPECT_EQ(sounds->played.back(), std::make_pair(std::string("sounds/message.wav"), 0.42));
    }
    EXPECT_EQ(notifySends(), notes0 + (c.notification ? 1 : 0));
  }
}

TEST_F(RoomChatTest, EditsDeletionsPinsAndReactionsChangeOnlyTheirMessage) {
  receive({{"type", "messageList"}, {"channelId", "c1"}, {"messages", json::array({chat("1", "a"), chat("2", "b"), chat("3", "c")})}});
  // The spaces around a2 must be trimmed before the text is handed to the encryption.
  auto edit = client->rooms().chat().editMessage("1", " a2 ");
  settle();
  // The encryption seals and sends it; the echo ends its wait.
  EXPECT_EQ(encryption.edits, (std::vector<std::pair<std::string, std::string>>{{"1", "a2"}}));
  receive({{"type", "messageUpdated"}, {"message", chat("1", "a2")}});
  ASSERT_TRUE(pumpUntil([&] { return edit.isReady(); }));
  EXPECT_TRUE(edit.get().ok);
  EXPECT_FALSE(edit.get().errorCode.has_value());

  receive({{"type", "messagePinned"}, {"message", {{"id", "2"}, {"pinned", true}}}});
  // A pin for an id that is not listed must be ignored; adding an entry for it would break the
  // size of 3 checked further down.
  receive({{"type", "messagePinned"}, {"message", {{"id", "missing"}, {"pinned", true}}}});
  // The user id 7 arrives as a number and is kept as the text "7", next to the ordinary id u1.
  receive({{"type", "messageReactions"}, {"message", {{"id", "2"}, {"reactions", {{"👍", json::array({"u1", 7})}}}}}});
  // The reference is used only before the next frame, which may replace the list it points into;
  // after that the message is looked up again.
  const ChatMessage& second = client->state().messages()[1];
  EXPECT_TRUE(second.pinned);
  ASSERT_NE(second.reactions.find("👍"), nullptr);
  EXPECT_EQ(second.reactions.find("👍")->toVector(), (std::vector<std::string>{"u1", "7"}));
  // A reactions value that is no object reads as an empty set and replaces what was there, so the
  // thumbs-up disappears.
  receive({{"type", "messageReactions"}, {"message", {{"id", "2"}, {"reactions", "yok"}}}});
  EXPECT_TRUE(client->state().messages()[1].reactions.empty());

  // A deletion with a time keeps the entry in place with empty content, so the list still has
  // three messages.
  receive({{"type", "messageDeleted"}, {"message", {{"id", "3"}, {"content", ""}, {"deletedAt", "2025-06-01T10:00:00Z"}}}});
  ASSERT_EQ(client->state().messages().size(), 3u);
  EXPECT_EQ(client->state().messages()[2].content, "");
  EXPECT_TRUE(client->state().messages()[2].deletedAt.has_value());
  // With expired set the entry is taken out altogether, even though the same message was already
  // marked as deleted.
  receive({{"type", "messageDeleted"}, {"message", {{"id", "3"}, {"expired", true}}}});
  EXPECT_EQ(contents(), (std::vector<std::string>{"a2", "b"}));
}

// Reactions show in the order the server wrote them, whichever frame brings them; sorted, "❤️"
// would come before "👍" and "🔥".
TEST_F(RoomChatTest, ReactionsKeepTheServersOrderInEveryFrame) {
  // This stays raw text because nlohmann's json sorts its object keys, which would destroy the
  // order under test before the client saw it. The heart has no users and must still keep its
  // place.
  const std::string reactions = R"({"🔥":["u1"],"👍":["u2",7],"❤️":[],"🔥":["u3"]})";
  const auto emojis = [](const ChatMessage& message) {
    std::vector<std::string> keys;
    for (const auto& [emoji, users] : message.reactions) keys.push_back(emoji);
    return keys;
  };
  const std::vector<std::string> serverOrder = {"🔥", "👍", "❤️"};
  const std::string message = R"({"id":"1","channelId":"c1","userId":"u2","content":"a","reactions":)" + reactions + "}";
  const std::vector<std::string> frames = {
      R"({"type":"messageList","channelId":"c1","messages":[)" + message + "]}",
      R"({"type":"message","message":)" + message + "}",
      R"({"type":"messageUpdated","message":)" + message + "}",
      R"({"type":"messageReactions","message":{"id":"1","reactions":)" + reactions + "}}",
  };
  for (const std::string& frame : frames) {
    SCOPED_TRACE(frame.substr(0, 30));
    // Each round starts again from message 1 without reactions, so nothing carries over from the
    // previous frame, and the update and reaction frames have a message to act on.
    receive({{"type", "messageList"}, {"channelId", "c1"}, {"messages", json::array({chat("1", "a")})}});
    Access::receiveText(*client, frame);
    ASSERT_FALSE(client->state().messages().empty());
    // The last entry is the right one whether the frame replaces the list, adds to it or changes
    // the message in place.
    const ChatMessage& shown = client->state().messages().back();
    EXPECT_EQ(emojis(shown), serverOrder);
    // An emoji written twice keeps its first place and its last list.
    ASSERT_NE(shown.reactions.find("🔥"), nullptr);
    EXPECT_EQ(shown.reactions.find("🔥")->toVector(), std::vector<std::string>{"u3"});
    EXPECT_EQ(shown.reactions.find("👍")->toVector(), (std::vector<std::string>{"u2", "7"}));
  }
}

TEST_F(RoomChatTest, SendMessageRefusesQuietlyOrWithTheReasonAndQueuesOtherwise) {
  acceptMessages();
  auto blank = client->rooms().chat().sendMessage("   ");
  settle();
  EXPECT_FALSE(blank.get());
  // The second argument comes out as replyTo. Room and channel are not passed in; they are taken
  // from the current selection.
  auto sent = client->rooms().chat().sendMessage("selam", std::string("1"));
  ASSERT_TRUE(pumpUntil([&] { return sent.isReady() && client->outbox().pendingMessages().empty(); }));
  EXPECT_TRUE(sent.get());
  const json frame = server->framesOfType("sendMessage").at(0);
  EXPECT_EQ(frame["roomId"], "ROOM1");
  EXPECT_EQ(frame["channelId"], "c1");
  EXPECT_EQ(frame["replyTo"], "1");
}

TEST_F(RoomChatTest, ARejectionWithoutATextUsesTheDefault) {
  auto queued = client->outbox().queueChatMessage({{"type", "sendFriendMessage"}, {"userId", "f1"}, {"content", "x"}});
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("sendFriendMessage") == 1; }));
  // The id is created during queuing, so it has to be read from the pending item before a
  // rejection can name it. No reply is scripted here, which leaves the item waiting until the test
  // rejects it.
  const std::string id = client->outbox().pendingMessages().at(0).clientMessageId();
  receive({{"type", "messageRejected"}, {"clientMessageId", id}});
  ASSERT_TRUE(pumpUntil([&] { return client->outbox().pendingMessages().at(0).failed; }));
  EXPECT_EQ(client->outbox().pendingMessages().at(0).error, "Mesaj gönderilemedi.");
}

}  // namespace
}  // namespace quatrima
