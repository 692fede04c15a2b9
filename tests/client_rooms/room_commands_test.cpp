// The room, channel and member commands: their JSON, the archive's rate limit and the local
// steps of opening a room, selecting a channel and going home.
#include "tests/client_rooms/rooms_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The tests call client->rooms() and read the frames it sent; clearSent() before a step keeps
// earlier frames out of its checks.
class RoomCommandsTest : public RoomsClientTest {};

TEST_F(RoomCommandsTest, EveryCommandSendsItsMessage) {
  RoomsModule& rooms = client->rooms();
  const struct {
    // std::function gives the differently typed lambdas one type for the table. They run only
    // inside the loop, after clearSent(), so a command's frames are counted on their own.
    std::function<void()> command;
    // The expected frames also fix what is cleaned up: the room id to join is upper-cased but
    // keeps its space, a new room's name and password go out untouched, and a ban's reason is
    // trimmed. An absent password leaves its key out, where an empty one to join with is sent as
    // "".
    json message;
  } cases[] = {
      {[&] { rooms.listRooms(); }, {{"type", "listRooms"}}},
      {[&] { rooms.joinRoom(" abc12x7", ""); }, {{"type", "joinRoom"}, {"roomId", " ABC12X7"}, {"password", ""}}},
      {[&] { rooms.createRoom(" Oda ", " gizli "); }, {{"type", "createRoom"}, {"name", " Oda "}, {"password", " gizli "}}},
      {[&] { rooms.updateRoom("Oda", std::nullopt); }, {{"type", "updateRoom"}, {"name", "Oda"}}},
      {[&] { rooms.updateRoom("Oda", "yeni"); }, {{"type", "updateRoom"}, {"name", "Oda"}, {"password", "yeni"}}},
      {[&] { rooms.deleteRoom(); }, {{"type", "deleteRoom"}}},
      {[&] { rooms.createChannel("sohbet", true, "tournament"); },
       {{"type", "createChannel"}, {"name", "sohbet"}, {"hidden", true}, {"kind", "tournament"}}},
      {[&] { rooms.renameChannel("c1", "genel"); }, {{"type", "renameChannel"}, {"channelId", "c1"}, {"name", "genel"}}},
      {[&] { rooms.deleteChannel("c1"); }, {{"type", "deleteChannel"}, {"channelId", "c1"}}},
      {[&] { rooms.setChannelPrivacy("c1", {"u1", "u2"}, false); },
       {{"type", "setChannelPrivacy"}, {"channelId", "c1"}, {"hidden", false}, {"allowedUserIds", {"u1", "u2"}}}},
      {[&] { rooms.setChannelMessageTtl("c1", 3600); },
       {{"type", "setChannelMessageTtl"}, {"channelId", "c1"}, {"seconds", 3600}}},
      {[&] { rooms.listChannelFileShares("c1"); }, {{"type", "listChannelFileShares"}, {"channelId", "c1"}}},
      {[&] { rooms.setMemberRole("u1", true); }, {{"type", "setRole"}, {"userId", "u1"}, {"role", "admin"}}},
      {[&] { rooms.setMemberRole("u1", false); }, {{"type", "setRole"}, {"userId", "u1"}, {"role", "member"}}},
      {[&] { rooms.banMember("u1", "  spam \n"); }, {{"type", "banMember"}, {"userId", "u1"}, {"reason", "spam"}}},
      {[&] { rooms.removeMember("u1"); }, {{"type", "removeMember"}, {"userId", "u1"}}},
      {[&] { rooms.kickFromVoice("u1"); }, {{"type", "kickFromVoice"}, {"userId", "u1"}}},
      {[&] { rooms.pullToVoice("u1"); }, {{"type", "pullToVoice"}, {"userId", "u1"}}},
      {[&] { rooms.setInvisibleVoicePreference(true); }, {{"type", "setInvisibleVoicePreference"}, {"enabled", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    clearSent();
    c.command();
    const auto frames = sentOfType(c.message["type"].get<std::string>());
    ASSERT_EQ(frames.size(), 1u);
    // Compares the whole object, so an extra or a missing key fails as much as a wrong value. Key
    // order does not count here.
    EXPECT_EQ(frames[0], c.message);
  }
}

TEST_F(RoomCommandsTest, MemberPermissionsSendOnlyTheGivenFlagsInTheirOrder) {
  client->rooms().setMemberPermissions("u1", {});
  // With no flag given there is nothing to change, so no frame goes out at all.
  EXPECT_TRUE(sent().empty());

  client->rooms().setMemberPermissions("u1", {.joinVoiceAllowed = false});
  client->rooms().setMemberPermissions("u1", {.sendMessagesAllowed = true, .soundStageAllowed = false,});
  client->rooms().setMemberPermissions("u1", {.managePermissionsAllowed = true, .invisibleVoiceAllowed = true});
  sync();
  std::vector<std::string> texts;
  for (const auto& frame : server->frames()) {
    if (frame.type() != "setMemberPermissions") continue;
    // The raw text is cut out because a parsed json object sorts its keys and would hide their
    // order. The cut ends at the first closing brace, which is the right one as long as the flags
    // hold no nested object.
    const std::size_t start = frame.text.find("\"permissions\"");
    texts.push_back(frame.text.substr(start, frame.text.find('}', start) - start + 1));
  }
  EXPECT_EQ(texts, (Strings{R"("permissions":{"joinVoiceAllowed":false})",
                            R"("permissions":{"sendMessagesAllowed":true,"soundStageAllowed":false})",
                            R"("permissions":{"managePermissionsAllowed":true,"invisibleVoiceAllowed":true})"}));
}

TEST_F(RoomCommandsTest, TheThirtyFirstArchiveRequestWithinAMinuteIsRefused) {
  receive({{"type", "roomList"}, {"rooms", json::array({{{"id", "AAA1111"}}})}});
  // Thirty requests at seconds 0 to 29, which leaves the clock at 30. The flag alternates, so
  // archiving and unarchiving draw on the same allowance.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(client->rooms().setRoomArchived("aaa1111", i % 2 == 0)) << i;
    time->advance(std::chrono::seconds(1));
  }
  EXPECT_FALSE(client->rooms().setRoomArchived("aaa1111", true));
  EXPECT_EQ(state().status(), "Çok fazla arşiv isteği. Biraz bekleyip yeniden deneyin.");
  EXPECT_EQ(sentOfType("setRoomArchived").size(), 30u);
  // The id given in lower case is sent in the upper case the room is listed with.
  EXPECT_EQ(sentOfType("setRoomArchived")[0], (json{{"type", "setRoomArchived"}, {"roomId", "AAA1111"}, {"archived", true}}));

  // The first request turns 60 s old 30 s after the last: one more goes then, not before.
  time->advance(std::chrono::seconds(29));
  EXPECT_FALSE(client->rooms().setRoomArchived("AAA1111", true));
  time->advance(std::chrono::seconds(1));
  // At second 60 the request of second 0 no longer counts, which leaves 29. The refusals at
  // seconds 30 and 59 cannot have been counted, or the total would be 31 and this one would be
  // refused too.
  EXPECT_TRUE(client->rooms().setRoomArchived("AAA1111", true));
  // The window is full again: the request of second 1 counts until second 61.
  EXPECT_FALSE(client->rooms().setRoomArchived("AAA1111", true));
}

TEST_F(RoomCommandsTest, ArchiveRequestsRefuseWithoutARoomIdOrAConnection) {
  EXPECT_FALSE(client->rooms().setRoomArchived("   ", true));
  server->setSilent(true);
  server->dropAll();
  ASSERT_TRUE(pumpUntil([&] { return !state().connected(); }));
  EXPECT_FALSE(client->rooms().setRoomArchived("AAA1111", true));
  // A refused request must not be left waiting, because a later refusal from the server is matched
  // to the oldest one that waits.
  EXPECT_TRUE(QuatrimaClientTestAccess::pendingArchiveRequests(*client).empty());
}

TEST_F(RoomCommandsTest, OpeningTheOpenRoomReloadsItsChannelInsteadOfAskingTheServer) {
  joinRoom("ROOM1", 2);
  client->rooms().returnHome(2);
  EXPECT_TRUE(state().homeVisible());
  EXPECT_EQ(client->rooms().requestedHomeTab(), 0);
  EXPECT_EQ(neighbours.calls.back(), "friends.list");
  clearSent();

  // The id is trimmed and upper-cased before it is compared with the open room, so " room1 "
  // counts as ROOM1. Home is hidden and the channel's content fetched again, with no openRoom
  // frame.
  client->rooms().openRoom(" room1 ");
  EXPECT_FALSE(state().homeVisible());
  EXPECT_EQ(sent(), (Strings{"getMessages c1", "listChannelFileShares c1"}));

  clearSent();
  client->rooms().openRoom(" room2 ");
  // Another room has to be asked for, and it goes out in the cleaned-up form, unlike the id given
  // to joinRoom().
  EXPECT_EQ(sent("roomId"), (Strings{"openRoom ROOM2"}));
}

TEST_F(RoomCommandsTest, SelectingAChannelEmptiesTheOldOneAndLoadsTheNew) {
  joinRoom("ROOM1", 2);
  // Three blank messages make the emptying visible; with an empty list the check below would prove
  // nothing.
  update({.messages = std::vector<ChatMessage>(3)});
  neighbours.calls.clear();
  clearSent();
  const int before = notifications;

  client->rooms().selectChannel("c2");
  EXPECT_EQ(state().selectedChannelId(), "c2");
  EXPECT_TRUE(state().messages().empty());
  // Selection and emptied list arrive in a single notification, so a listener does not see c2
  // together with the messages of c1.
  EXPECT_EQ(notifications, before + 1);
  // Waiting key requests are dropped before the new one is made; in the other order c2's own
  // request would be cleared as well.
  EXPECT_EQ(neighbours.calls, (Strings{"keys.clearPending", "keys.request c2"}));
  EXPECT_EQ(sent(), (Strings{"getMessages c2", "listChannelFileShares c2"}));
}

}  // namespace
}  // namespace quatrima
