// The room and channel messages: joining, restoring, channel changes, the room's ends,
// moderation, ownership and the archive echo.
#include <set>

#include "tests/client_rooms/rooms_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Most tests hand the client a server frame with receive() and then check its state, the frames it
// sent, and `neighbours`, which records the calls the rooms module makes to the modules around it.
class RoomMessagesTest : public RoomsClientTest {};

TEST_F(RoomMessagesTest, JoiningManyChannelsSelectsTheFirstAndAsksKeysForTwentyAtMost) {
  // The keys of c4 count as already held, so the join has to pass over it.
  neighbours.loadedChannels = {"c4"};
  joinRoom("ROOM1", 25);

  EXPECT_EQ(state().currentRoomId(), "ROOM1");
  EXPECT_EQ(state().selectedChannelId(), "c1");
  EXPECT_EQ(state().status(), "Odaya girildi.");
  EXPECT_FALSE(state().homeVisible());
  // The first 20 channels without the selected one and without the one whose keys are held;
  // the selected channel's keys come with its messages.
  Strings expected = {"keys.clearPending", "outbox.pump", "keys.request c1"};
  // c2 to c20 without c4 makes 18 requests after the one for c1. The channels c21 to c25 lie
  // beyond the first twenty and are not asked for, and c4 is not replaced by c21.
  for (int i = 2; i <= 20; ++i) {
    if (i != 4) expected.push_back("keys.request c" + std::to_string(i));
  }
  EXPECT_EQ(neighbours.calls, expected);
  EXPECT_EQ(sent(), (Strings{"getMessages c1", "listChannelFileShares c1"}));
}

TEST_F(RoomMessagesTest, JoiningFromANotificationOpensItsChannel) {
  // The room is not open yet, so the channel is kept as a wish that the following join fulfils.
  client->rooms().openFromNotification("ROOM1", "c3");
  joinRoom("ROOM1", 4);

  EXPECT_EQ(state().selectedChannelId(), "c3");
  // The channel chosen first is still loaded too, as the join asks.
  EXPECT_EQ(sent(), (Strings{"getMessages c3", "getMessages c1", "listChannelFileShares c1"}));

  // The notification's wish is used once.
  clearSent();
  joinRoom("ROOM1", 4);
  EXPECT_EQ(state().selectedChannelId(), "c1");
}

TEST_F(RoomMessagesTest, JoiningARoomWithoutChannelsLeavesNoChannelOfThePreviousRoomSelected) {
  joinRoom("ROOM1", 2);
  clearSent();
  // The frame has no "channels" key at all, which has to read as a room without channels. The
  // selected c1 belongs to ROOM1 and must go, or the client would load messages of a channel this
  // room does not have.
  receive({{"type", "roomJoined"}, {"roomId", "ROOM2"}, {"roomName", "Boş"}, {"role", "owner"}});

  EXPECT_EQ(state().currentRoomId(), "ROOM2");
  EXPECT_FALSE(state().selectedChannelId().has_value());
  EXPECT_TRUE(state().channels().empty());
  EXPECT_EQ(state().status(), "Odaya girildi.");
  EXPECT_TRUE(sent().empty());
}

TEST_F(RoomMessagesTest, JoinedFieldsTheServerLeftOutReadAsNull) {
  receive({{"type", "roomJoined"}, {"frozen", true}});
  // A left-out field becomes the four-letter text "null", not an empty optional, so code that
  // tests currentRoomId() for a value sees a room here.
  EXPECT_EQ(state().currentRoomId(), "null");
  EXPECT_EQ(state().currentRoomName(), "null");
  EXPECT_EQ(state().roomRole(), "null");
  EXPECT_TRUE(client->rooms().currentRoomFrozen());
}

TEST_F(RoomMessagesTest, ARoomRestoredAfterAReconnectGetsBackItsChannelHomeAndMute) {
  joinRoom("ROOM1", 3);
  client->rooms().selectChannel("c2");
  // In a voice channel the room no longer has when it comes back.
  update({.voiceChannelId = "gone", .muted = true, .homeVisible = true});
  // Set up before the connection is dropped, so the openRoom sent after the reconnect finds its
  // answer. The reply echoes the asked room id and lists c1 to c3, with no channel called "gone".
  server->answer("openRoom", [](test::FakeConnection& connection, const json& frame) {
    connection.send({{"type", "roomJoined"}, {"roomId", frame["roomId"]}, {"roomName", "Oda"}, {"role", "member"},
                     {"channels", channelsJson(3)}});
  });

  server->dropAll();
  advanceUntil([&] { return state().status() == "Bağlantı ve oda geri yüklendi."; }, std::chrono::seconds(30));
  // The wait above does not report whether it succeeded, so the status is checked again.
  EXPECT_EQ(state().status(), "Bağlantı ve oda geri yüklendi.");
  EXPECT_EQ(state().selectedChannelId(), "c2");
  // An ordinary join hides home and selects the first channel; here both must be as they were
  // before the drop.
  EXPECT_TRUE(state().homeVisible());
  EXPECT_TRUE(state().muted());
  EXPECT_FALSE(client->restorePending());
  EXPECT_TRUE(sentOfType("joinChannel").empty()) << "the voice channel is gone: no rejoin";
}

// Goes through three lists. The one without c3 moves the selection to c1 and loads it, the empty
// one leaves c1 selected, and the one that contains c1 again therefore has nothing to load.
TEST_F(RoomMessagesTest, ChannelListThatLostTheSelectedChannelSelectsTheFirst) {
  joinRoom("ROOM1", 3);
  client->rooms().selectChannel("c3");
  clearSent();

  receive({{"type", "channels"}, {"channels", channelsJson(2)}});
  EXPECT_EQ(state().selectedChannelId(), "c1");
  EXPECT_EQ(sent(), (Strings{"getMessages c1", "listChannelFileShares c1"}));

  clearSent();
  receive({{"type", "channels"}, {"channels", json::array()}});
  // An empty list offers no channel to move to, so the selection stays although the channel list
  // is empty.
  EXPECT_EQ(state().selectedChannelId(), "c1");
  EXPECT_TRUE(state().channels().empty());

  clearSent();
  receive({{"type", "channels"}, {"channels", channelsJson(2)}});
  EXPECT_TRUE(sent().empty()) << "the selected channel stayed";
}

TEST_F(RoomMessagesTest, EveryEndOfTheRoomLeavesNoRoomBehind) {
  const struct {
    json frame;
    // A kick and a ban show the message from their frame; a closed room's frame has none, so the
    // client supplies its own text.
    std::string status;
  } cases[] = {
      {{{"type", "kicked"}, {"message", "Odadan atıldınız."}}, "Odadan atıldınız."},
      {{{"type", "banned"}, {"message", "Odadan yasaklandınız."}}, "Odadan yasaklandınız."},
      {{{"type", "roomClosed"}}, "Odadan çıkıldı."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.dump());
    // The previous case left no room, so each one joins again.
    joinRoom("ROOM1", 2);
    receive({{"type", "roomModerationUpdated"}, {"frozen", false}});
    // Puts the client in voice, so that the end of the room has something to stop and clear.
    update({.voiceChannelId = "c2"});
    neighbours.calls.clear();
    clearSent();

    receive(c.frame);
    EXPECT_EQ(state().status(), c.status);
    EXPECT_FALSE(state().currentRoomId().has_value());
    EXPECT_FALSE(state().selectedChannelId().has_value());
    EXPECT_FALSE(state().voiceChannelId().has_value());
    EXPECT_TRUE(state().channels().empty());
    EXPECT_TRUE(state().homeVisible());
    EXPECT_FALSE(client->rooms().currentRoomFrozen());
    // Dropping the keys names both channels, so their ids have to be collected before the channel
    // list is emptied.
    EXPECT_EQ(neighbours.calls, (Strings{"voice.stopLocal", "keys.drop c1 c2"}));
    // Leaving leads home, where the room list is shown, so it is asked for again.
    EXPECT_EQ(sent(), (Strings{"listRooms"}));
  }
}

TEST_F(RoomMessagesTest, FreezingStopsVoiceAndReloadsTheRoomList) {
  joinRoom("ROOM1", 1);
  neighbours.calls.clear();
  clearSent();

  receive({{"type", "roomModerationUpdated"}, {"frozen", true}});
  EXPECT_TRUE(client->rooms().currentRoomFrozen());
  EXPECT_EQ(state().status(), "Oda yönetici tarafından donduruldu.");
  // The room stays joined while frozen: voice is stopped, but no keys are dropped as they are at a
  // room's end.
  EXPECT_EQ(neighbours.calls, (Strings{"voice.stopLocal"}));

  receive({{"type", "roomModerationUpdated"}, {"frozen", false}});
  EXPECT_FALSE(client->rooms().currentRoomFrozen());
  EXPECT_EQ(state().status(), "Oda yeniden kullanıma açıldı.");
  // `calls` was not cleared in between, so a count of 1 means that unfreezing did not stop voice a
  // second time.
  EXPECT_EQ(neighbours.countStartingWith("voice.stopLocal"), 1u);
  EXPECT_EQ(sent(), (Strings{"listRooms", "listRooms"}));
}

TEST_F(RoomMessagesTest, OwnershipTransferMakesTheNewOwnerOwnerAndTellsOthersWho) {
  joinRoom("ROOM1", 1);
  // The new owner's id is not this client's, so the status names the other account and the role
  // reads member, while the room stays open.
  receive({{"type", "roomOwnershipTransferred"}, {"newOwnerId", "b"}, {"newOwnerUsername", "bora"}});
  EXPECT_EQ(state().status(), "Oda sahipliği @bora hesabına aktarıldı.");
  EXPECT_EQ(state().roomRole(), "member");
  EXPECT_EQ(state().currentRoomId(), "ROOM1");

  // The id "a" is the signed-in user's own, which switches both the text and the role.
  receive({{"type", "roomOwnershipTransferred"}, {"newOwnerId", "a"}, {"newOwnerUsername", "a-name"}});
  EXPECT_EQ(state().status(), "Bu odanın yeni sahibi sizsiniz.");
  EXPECT_EQ(state().roomRole(), "owner");
  EXPECT_TRUE(state().isRoomOwner());
}

TEST_F(RoomMessagesTest, PermissionChangesNameTheRevokedRight) {
  const struct {
    // Only one right is named at a time: with both revoked, voice comes before messages. A right
    // counts as revoked only when its value is the boolean false, so the text "false" gets the
    // general message, and so do null permissions.
    json permissions;
    std::string status;
  } cases[] = {
      {{{"joinVoiceAllowed", false}, {"sendMessagesAllowed", false}}, "Ses kanalına katılma yetkiniz kapatıldı."},
      {{{"sendMessagesAllowed", false}}, "Mesaj gönderme yetkiniz kapatıldı."},
      {{{"joinVoiceAllowed", "false"}}, "Oda yetkileriniz güncellendi."},
      {nullptr, "Oda yetkileriniz güncellendi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions.dump());
    receive({{"type", "memberPermissionsUpdated"}, {"permissions", c.permissions}});
    EXPECT_EQ(state().status(), c.status);
  }
  receive({{"type", "invisibleVoicePreferenceUpdated"}});
  EXPECT_EQ(state().status(), "Sesteki görünürlük tercihiniz güncellendi.");
}

// The banner follows four frames in turn: one for the own channel sets A, one for another channel
// is ignored, a numeric target leaves A in place, and an empty channel id clears the banner.
TEST_F(RoomMessagesTest, TournamentTalkBannerFollowsOnlyTheOwnVoiceChannel) {
  update({.voiceChannelId = "t1"});
  receive({{"type", "tournamentTalk"}, {"channelId", "t1"}, {"target", "A"}});
  EXPECT_EQ(state().tournamentTalkBannerTarget(), "A");
  receive({{"type", "tournamentTalk"}, {"channelId", "t2"}, {"target", "B"}});
  EXPECT_EQ(state().tournamentTalkBannerTarget(), "A");
  receive({{"type", "tournamentTalk"}, {"channelId", "t1"}, {"target", 7}});
  EXPECT_EQ(state().tournamentTalkBannerTarget(), "A") << "a target of another kind ends the frame";
  // The empty id is not the own channel t1 either, yet it must take effect: it is an exception to
  // the channel comparison that ignored t2.
  receive({{"type", "tournamentTalk"}, {"channelId", ""}});
  EXPECT_FALSE(state().tournamentTalkBannerTarget().has_value());
}

TEST_F(RoomMessagesTest, ArchiveEchoAnnouncesOnlyWhatThisClientDidNotAsk) {
  receive({{"type", "roomList"},
           {"rooms", json::array({{{"id", "AAA1111"}, {"name", "Bir"}}, {{"id", "BBB2222"}, {"name", "İki"}}})}});
  ASSERT_EQ(state().rooms().size(), 2u);
  // The notice appears with the request itself, before any answer. The serial is read after it, so
  // only notices raised by the echoes below move it on.
  ASSERT_TRUE(client->rooms().setRoomArchived(" aaa1111 ", true));
  const auto serial = client->rooms().roomArchiveNoticeSerial();
  EXPECT_EQ(client->rooms().roomArchiveNotice(), "Oda arşivlendi.");

  // Matches the waiting request despite its lower-case id, so the user is not told a second time.
  receive({{"type", "roomArchived"}, {"roomId", "aaa1111"}, {"archived", true}});
  EXPECT_EQ(client->rooms().roomArchiveNoticeSerial(), serial);
  receive({{"type", "roomArchived"}, {"roomId", "BBB2222"}, {"archived", true}});
  EXPECT_EQ(client->rooms().roomArchiveNoticeSerial(), serial + 1);
  // Both rooms count: AAA1111 by this client's own request, BBB2222 by the server's echo alone.
  EXPECT_EQ(client->rooms().archivedRoomCount(), 2u);
  EXPECT_TRUE(client->rooms().isRoomArchived(" bbb2222"));
  receive({{"type", "roomArchived"}, {"roomId", "BBB2222"}, {"archived", false}});
  EXPECT_EQ(client->rooms().roomArchiveNotice(), "Oda arşivden çıkarıldı.");
  EXPECT_FALSE(client->rooms().isRoomArchived("BBB2222"));
}

TEST_F(RoomMessagesTest, ARefusedArchiveRequestTurnsItsRoomBackAtOnce) {
  receive({{"type", "roomList"},
           {"rooms", json::array({{{"id", "AAA1111"}, {"name", "Bir"}},
                                  {{"id", "BBB2222"}, {"name", "İki"}, {"archived", true}},
                                  {{"id", "CCC3333"}, {"name", "Üç"}}})}});
  // Each request changes the room locally at once and then waits for its answer. After the three,
  // AAA1111 and CCC3333 are archived and BBB2222 is not, hence the count of 2.
  ASSERT_TRUE(client->rooms().setRoomArchived("aaa1111", true));
  ASSERT_TRUE(client->rooms().setRoomArchived("BBB2222", false));
  ASSERT_TRUE(client->rooms().setRoomArchived("CCC3333", true));
  ASSERT_EQ(client->rooms().archivedRoomCount(), 2u);

  // The server answers in order: the first request was refused; the other two still wait.
  receive({{"type", "error"}, {"code", "room_access_denied"}, {"message", "Erişim yok."}});
  // The error frame carries no room id, so it is matched to the oldest waiting request, AAA1111.
  // While one waits, the client's own text replaces the server's "Erişim yok."
  EXPECT_EQ(state().status(), "Bu odayı arşivleyemezsiniz.");
  EXPECT_FALSE(client->rooms().isRoomArchived("AAA1111")) << "the refused archive keeps the room hidden";
  EXPECT_FALSE(client->rooms().isRoomArchived("BBB2222"));
  EXPECT_TRUE(client->rooms().isRoomArchived("CCC3333"));

  // The second is confirmed, the third refused: it comes back out of the archive.
  receive({{"type", "roomArchived"}, {"roomId", "BBB2222"}, {"archived", false}});
  receive({{"type", "error"}, {"code", "room_access_denied"}, {"message", "Erişim yok."}});
  // The confirmation took BBB2222 out of the queue, so this refusal falls on CCC3333. Had it
  // stayed queued, the refusal would have put BBB2222 back into the archive.
  EXPECT_FALSE(client->rooms().isRoomArchived("CCC3333"));
  EXPECT_FALSE(client->rooms().isRoomArchived("BBB2222")) << "a confirmed request stays as asked";
  EXPECT_EQ(client->rooms().archivedRoomCount(), 0u);

  // Nothing waits any more: the next refusal is the server's own text and changes no room.
  receive({{"type", "error"}, {"code", "room_access_denied"}, {"message", "Erişim yok."}});
  EXPECT_EQ(state().status(), "Erişim yok.");
  EXPECT_EQ(client->rooms().archivedRoomCount(), 0u);
}

// Derives from the plain client fixture rather than the rooms one, and here the server does not
// offer room archiving.
class RoomArchiveUnsupportedTest : public VirtualTimeClientTest {};

TEST_F(RoomArchiveUnsupportedTest, ArchiveEchoAndRequestsNeedTheServersOffer) {
  ASSERT_TRUE(startSignedIn());
  QuatrimaClientTestAccess::receive(*client, {{"type", "roomList"}, {"rooms", json::array({{{"id", "AAA1111"}}})}});
  QuatrimaClientTestAccess::receive(*client, {{"type", "roomArchived"}, {"roomId", "AAA1111"}, {"archived", true}});
  // The echo names a listed room and still changes nothing. Without the offer both directions are
  // closed: the echo is ignored and a request is refused.
  EXPECT_EQ(client->rooms().archivedRoomCount(), 0u);
  EXPECT_FALSE(client->rooms().setRoomArchived("AAA1111", true));
}

}  // namespace
}  // namespace quatrima

namespace quatrima {

// The end-to-end module as the rooms module's key store: a joined room asks it for the
// channels' keys, and the requests reach the server.
class WiredRoomsTest : public RoomsClientTest {
 protected:
  // The base SetUp() comes first because it provides the client that is rewired here. Both must
  // precede a join, since joining is what asks for the keys.
  void SetUp() override {
    RoomsClientTest::SetUp();
    QuatrimaClientTestAccess::useFacadeChannelKeys(*client);
  }
};

TEST_F(WiredRoomsTest, AJoinedRoomAsksTheServerForItsChannelsKeys) {
  joinRoom("ROOM9", 3);
  // A set, because a channel may be asked for through both kinds of frame and should count once.
  std::set<std::string> asked;
  for (const std::string& line : sent()) {
    // rfind() with position 0 can match only at the start of the line. The text after the first
    // space is the channel, so "getChannelKeys c2" adds "c2".
    if (line.rfind("getChannelKeys ", 0) == 0 || line.rfind("requestChannelKeys ", 0) == 0) {
      asked.insert(line.substr(line.find(' ') + 1));
    }
  }
  // The selected channel's keys come with its messages; the others are asked for at the join.
  EXPECT_FALSE(asked.empty());
  for (const std::string& channel : asked) EXPECT_TRUE(channel == "c1" || channel == "c2" || channel == "c3") << channel;
}

}  // namespace quatrima
