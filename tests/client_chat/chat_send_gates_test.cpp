// When sending is closed: a communication restriction, a frozen room or a member without the
// right to write refuses the message with the reason and keeps the text; a missing channel or
// a blank text refuses quietly.
#include "tests/client_chat/chat_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// Each test closes sending in some way, tries to send, and then checks the returned value, the
// status line and the number of frames the fake server counted. The first test runs a table of
// closures against one client, so a case has to undo its closure before the next one starts. The
// second test covers direct messages, whose refusal has a status text of its own and which go out
// again once the restriction is lifted.
constexpr const char* kSendingClosed = "Mesaj gönderme şu anda kapalı. Metin korundu.";

class ChatSendGatesTest : public ChatTest {
 protected:
  void SetUp() override {
    signIn();
    Access::useChatEncryption(*client, encryption);
    acceptMessages();
    enterRoom("ROOM1", "c1", "v1");
  }
  void receive(const json& frame) { Access::receive(*client, frame); }
  void update(const QuatrimaStateChanges& changes) { Access::update(*client, changes); }
  // Replaces the user list with this single entry, so a right set by an earlier call cannot linger
  // beside the new one.
  void withMember(bool mayWrite) {
    RoomUser self;
    self.id = "client-1";
    self.userId = "a";
    self.sendMessagesAllowed = mayWrite;
    QuatrimaStateChanges changes;
    changes.users = ImmutableList<RoomUser>({self});
    update(changes);
  }

  ScriptedEncryption encryption;
};

TEST_F(ChatSendGatesTest, ClosedSendingKeepsTheTextWithTheReason) {
  struct Case {
    std::string name;
    std::function<void()> close;
    std::function<void()> reopen;
    std::string text;
    bool queued;
    std::string status;  // empty: the status line is left alone
  };
  const std::vector<Case> cases = {
      {"open", [] {}, [] {}, "selam", true, ""},
      {"blank text", [] {}, [] {}, " \t ", false, ""},
      {"no channel",
       [&] {
         QuatrimaStateChanges changes;
         // An empty optional assigned here is an explicit change to no channel, unlike a field
         // left out of the change set.
         changes.selectedChannelId = std::optional<std::string>();
         update(changes);
       },
       [&] { enterRoom("ROOM1", "c1", "v1"); }, "selam", false, ""},
      {"communication restricted", [&] { receive({{"type", "accountMuted"}, {"reason", "spam"}}); },
       [&] { receive({{"type", "accountSafety"}, {"communicationMuted", false}}); }, "selam", false, kSendingClosed},
      {"frozen room", [&] { receive({{"type", "roomModerationUpdated"}, {"frozen", true}}); },
       [&] { receive({{"type", "roomModerationUpdated"}, {"frozen", false}}); }, "selam", false, kSendingClosed},
      {"no right to write", [&] { withMember(false); }, [&] { withMember(true); }, "selam", false, kSendingClosed},
  };
  // The server's frame count runs on through the table, so the expected total does too: the open
  // case raises it to 1 and the five refusals must leave it at 1.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.close();
    // The status is emptied after the closing, which may itself have written one, so that whatever
    // stands there later comes from the send.
    QuatrimaStateChanges clearStatus;
    clearStatus.status = "";
    update(clearStatus);

    auto sending = client->rooms().chat().sendMessage(c.text);
    ASSERT_TRUE(pumpUntil([&] { return sending.isReady(); }));
    EXPECT_EQ(sending.get(), c.queued);
    EXPECT_EQ(client->state().status(), c.status);
    if (c.queued) ++sent;
    // For a refused case this condition already holds and the wait ends at once; it serves the
    // queued case. The settling after it gives a frame that should not exist the chance to show up
    // before the exact count.
    pumpUntil([&] { return server->countOfType("sendMessage") >= sent; }, std::chrono::milliseconds(500));
    settle();
    EXPECT_EQ(server->countOfType("sendMessage"), sent);
    c.reopen();
  }
}

TEST_F(ChatSendGatesTest, ARestrictedAccountSendsNoDirectMessage) {
  receive({{"type", "accountMuted"}, {"reason", ""}});
  auto sending = client->social().sendFriendMessageTo("f1", "selam");
  ASSERT_TRUE(pumpUntil([&] { return sending.isReady(); }));
  EXPECT_FALSE(sending.get());
  EXPECT_EQ(client->state().status(), "İletişim yetkiniz geçici olarak kısıtlandı.");
  settle();
  EXPECT_EQ(server->countOfType("sendFriendMessage"), 0u);

  receive({{"type", "accountSafety"}, {"communicationMuted", false}});
  auto allowed = client->social().sendFriendMessageTo("f1", "selam");
  // Queuing and delivery end separately, so the wait covers both: the future alone may be ready
  // before the frame has arrived.
  ASSERT_TRUE(pumpUntil([&] { return allowed.isReady() && server->countOfType("sendFriendMessage") == 1; }));
  EXPECT_TRUE(allowed.get());
}

}  // namespace
}  // namespace quatrima
