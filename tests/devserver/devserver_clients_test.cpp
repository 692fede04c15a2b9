/*
 * Drives real clients against a development server in the same process and checks what each user
 * ends up seeing. A test starts an action on one device, then pumps the event loop until the other
 * device's state, or the server's own, shows the result. Nothing arrives unless the loop runs, so
 * a state is polled rather than read straight after a call. Refusals are recognised by the exact
 * status text shown to the user, which ties these tests to the server's wording.
 */
#include <algorithm>

#include "app/models/ascii_case.h"

#include "tests/devserver/devserver_fixture.h"

namespace quatrima {
namespace {

// All three values must match in the same entry, so a caller that doesn't care about presence has
// to ask once for each online value.
bool hasFriend(const QuatrimaState& state, const std::string& userId, const std::string& status, bool online) {
  return std::any_of(state.friends().begin(), state.friends().end(), [&](const FriendInfo& entry) {
    return entry.userId == userId && entry.status == status && entry.online == online;
  });
}

// find gives a null pointer while no conversation with this peer exists, which counts as "not yet"
// and lets the check be polled before the first message. The text compared is the opened one.
bool directHolds(const QuatrimaState& state, const std::string& peer, const std::string& text) {
  const FriendMessageList* conversation = state.friendMessages().find(peer);
  return conversation != nullptr && std::any_of(conversation->begin(), conversation->end(),
                                                 [&](const FriendMessage& message) { return message.content == text; });
}

bool roomHolds(const QuatrimaState& state, const std::string& text) {
  return std::any_of(state.messages().begin(), state.messages().end(),
                     [&](const ChatMessage& message) { return message.content == text; });
}

// A listed user who is offline counts as absent, so the negated form holds both when the entry is
// removed and when it is only marked offline.
bool inRoster(const QuatrimaState& state, const std::string& userId) {
  return std::any_of(state.users().begin(), state.users().end(),
                     [&](const RoomUser& user) { return user.userId == userId && user.online; });
}

TEST_F(DevServerClientTest, TwoClientsSeeEachOtherAndChatEncryptedInARoomAndDirectly) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");

  // Presence: each sees the other come online.
  EXPECT_TRUE(pumpUntil([&] { return hasFriend(deniz.state(), idOf("ekin"), "accepted", true); })) << "ekin online for deniz";
  EXPECT_TRUE(pumpUntil([&] { return hasFriend(ekin.state(), idOf("deniz"), "accepted", true); })) << "deniz online for ekin";

  // A direct message arrives opened, and the server only ever held the envelope.
  auto sending = deniz.client->social().sendFriendMessageTo(idOf("ekin"), "merhaba ekin");
  // Holding the text in readable form at ekin proves the whole path: sealed at deniz, relayed,
  // opened here.
  ASSERT_TRUE(pumpUntil([&] { return directHolds(ekin.state(), idOf("deniz"), "merhaba ekin"); }, std::chrono::seconds(10)))
      << "waiting for the direct message at ekin";
  // The message has already reached ekin, so the newest stored entry is this one. rfind with
  // position 0 tests for a prefix only.
  const auto& stored = dev->server().state().directMessages.back();
  EXPECT_EQ(stored.content.rfind("e2e1.", 0), 0u) << stored.content;

  // A room message: both open the seeded room; ekin sees deniz in the roster and reads the message.
  deniz.client->rooms().openRoom(test::TestDevServer::kRoomId);
  ekin.client->rooms().openRoom(test::TestDevServer::kRoomId);
  // Both directions are awaited before anything is sent, so the room message below goes out with
  // both users present.
  ASSERT_TRUE(pumpUntil([&] { return inRoster(ekin.state(), idOf("deniz")) && inRoster(deniz.state(), idOf("ekin")); }))
      << "waiting for both rosters";
  ASSERT_TRUE(pumpUntil([&] { return roomHolds(ekin.state(), "Geliştirme odasına hoş geldiniz!"); })) << "room history";
  auto roomSending = deniz.client->rooms().chat().sendMessage("odaya selam");
  ASSERT_TRUE(pumpUntil([&] { return roomHolds(ekin.state(), "odaya selam"); }, std::chrono::seconds(10)))
      << "waiting for the room message at ekin; status: " << ekin.state().status();
  const auto& channel = dev->server().state().rooms.at(test::TestDevServer::kRoomId).channels.front();
  EXPECT_NE(channel.messages.back().content, "odaya selam") << "a room message is stored sealed";
  // Delivery to ekin and the acknowledgement to deniz are separate events, so seeing the text
  // above doesn't mean that either send has finished.
  EXPECT_TRUE(pumpUntil([&] { return sending.isReady() && roomSending.isReady(); })) << "both sends acknowledged";

  // Leaving: ekin disconnects and deniz sees the room and the friend list follow.
  ekin.client.reset();
  // From here only deniz may be asked for state: ekin's client is destroyed, and Device::state()
  // reads through it. idOf still works because it asks the server.
  EXPECT_TRUE(pumpUntil([&] { return !inRoster(deniz.state(), idOf("ekin")); })) << "ekin leaves the roster";
  EXPECT_TRUE(pumpUntil([&] { return hasFriend(deniz.state(), idOf("ekin"), "accepted", false); })) << "ekin offline";
}

TEST_F(DevServerClientTest, ANewUserRegistersWithThePrintedCodeResumesAndSignsOut) {
  Device& fresh = connect();
  fresh.client->session().requestRegistrationCode("yeni.kisi", "yeni@quatrima.test");
  ASSERT_TRUE(pumpUntil([&] { return fresh.state().registrationCodeRequested(); })) << fresh.state().status();
  const auto code = dev->codeFor("registration", "yeni@quatrima.test");
  ASSERT_TRUE(code.has_value());
  // The line is searched for the code anywhere in it, so the wording around the code may change
  // freely.
  EXPECT_TRUE(std::any_of(dev->console().begin(), dev->console().end(),
                          [&](const std::string& line) { return line.find(*code) != std::string::npos; }))
      << "the code is printed on the console";

  // A wrong code is refused in words, the right one signs in.
  fresh.client->session().registerAccount("yeni.kisi", "yeni@quatrima.test", "uzun-bir-sifre", "000000x", "2000-01-01", "2026-08-05");
  ASSERT_TRUE(pumpUntil([&] { return fresh.state().status() == "Doğrulama kodu yanlış ya da süresi dolmuş."; }))
      << fresh.state().status();
  // The same code is used after a refused attempt, so a wrong guess must neither use it up nor
  // reserve the name or the address.
  fresh.client->session().registerAccount("yeni.kisi", "yeni@quatrima.test", "uzun-bir-sifre", *code, "2000-01-01", "2026-08-05");
  ASSERT_TRUE(pumpUntil([&] { return fresh.state().user().has_value(); })) << fresh.state().status();
  EXPECT_EQ(fresh.state().user()->username, "yeni.kisi");

  // The same installation started again resumes with the stored token.
  Device& again = connect(fresh.store);
  // No login call is made on this device; a user can appear only through what the shared secure
  // store holds.
  ASSERT_TRUE(pumpUntil([&] { return again.state().user().has_value(); })) << again.state().status();
  EXPECT_EQ(again.state().user()->userId, fresh.state().user()->userId);

  // Signing out ends that session: a later start with its token is told so.
  const std::optional<std::string> token = fresh.store->read("quatrima_session").get();
  again.client->session().logout();
  ASSERT_TRUE(pumpUntil([&] { return !again.state().user().has_value(); })) << again.state().status();
  auto stale = std::make_shared<platform::InMemorySecureStore>();
  // A separate store carries the ended token, so the late device starts as an installation that
  // doesn't know about the logout.
  stale->write("quatrima_session", *token);
  Device& late = connect(stale);
  EXPECT_TRUE(pumpUntil([&] { return late.state().status() == "Oturumunuzun süresi doldu. Lütfen yeniden giriş yapın."; }))
      << late.state().status();

  // A wrong password is refused with the words a user understands.
  Device& typo = connect();
  typo.client->session().login("deniz", "yanlis-sifre");
  EXPECT_TRUE(pumpUntil([&] { return typo.state().status() == "Kullanıcı adı veya şifre yanlış."; })) << typo.state().status();
  EXPECT_FALSE(typo.state().user().has_value());
}

TEST_F(DevServerClientTest, RoomsAreCreatedJoinedByCodeWithTheirPasswordAndListed) {
  Device& deniz = signIn("deniz");
  Device& mert = signIn("mert");
  deniz.client->rooms().createRoom("Akşam Oyunu", "oda-sifresi");
  // Waiting for the room id as well as both channels makes the dereference on the next line valid.
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().currentRoomId().has_value() && deniz.state().channels().size() == 2; }));
  const std::string roomId = *deniz.state().currentRoomId();
  EXPECT_EQ(roomId.size(), 7u);
  EXPECT_TRUE(pumpUntil([&] {
    return std::any_of(deniz.state().rooms().begin(), deniz.state().rooms().end(),
                       [&](const RoomSummary& room) { return room.id == roomId && room.role == "owner"; });
  })) << "the new room in the owner's list";

  // The id is typed in lower case here and compared in its original form after the successful
  // join, so letter case must not matter when joining.
  mert.client->rooms().joinRoom(asciiLower(roomId), "yanlis");
  ASSERT_TRUE(pumpUntil([&] { return mert.state().status() == "Oda şifresi yanlış."; })) << mert.state().status();
  mert.client->rooms().openRoom(roomId);
  // Each step waits for a different text, so the message left by the previous refusal can't
  // satisfy it. Opening must fail here because a wrong password grants no membership.
  ASSERT_TRUE(pumpUntil([&] { return mert.state().status() == "Bu odaya erişiminiz yok."; })) << mert.state().status();
  mert.client->rooms().joinRoom(asciiLower(roomId), "oda-sifresi");
  // An empty optional never equals a string, so this stays false until mert is in a room, and in
  // the right one.
  ASSERT_TRUE(pumpUntil([&] { return mert.state().currentRoomId() == roomId; })) << mert.state().status();
  EXPECT_TRUE(pumpUntil([&] { return inRoster(deniz.state(), idOf("mert")); })) << "mert in deniz's roster";
  EXPECT_TRUE(pumpUntil([&] {
    return std::any_of(mert.state().rooms().begin(), mert.state().rooms().end(),
                       [&](const RoomSummary& room) { return room.id == roomId && room.role == "member"; });
  })) << "the joined room in mert's list";

  // Archiving is per user and echoed to the user's connections.
  ASSERT_TRUE(mert.client->rooms().setRoomArchived(roomId, true));
  // Read from the server's record, which keeps the user ids of those who archived the room rather
  // than one flag for all members.
  EXPECT_TRUE(pumpUntil([&] { return dev->server().state().rooms.at(roomId).archivedBy.contains(idOf("mert")); }));
}

TEST_F(DevServerClientTest, FriendsFindEachOtherAcceptRemoveAndBlock) {
  Device& deniz = signIn("deniz");
  Device& mert = signIn("mert");
  // mert's seeded request waits at deniz as incoming.
  ASSERT_TRUE(pumpUntil([&] {
    // The incoming flag tells a request deniz may accept from one he sent himself.
    return std::any_of(deniz.state().friends().begin(), deniz.state().friends().end(),
                       [&](const FriendInfo& entry) { return entry.userId == idOf("mert") && entry.incoming; });
  })) << "mert's request at deniz";
  deniz.client->social().acceptFriend(idOf("mert"));
  EXPECT_TRUE(pumpUntil([&] { return hasFriend(mert.state(), idOf("deniz"), "accepted", true); })) << "accepted at mert";

  mert.client->social().searchUsers("EK");
  // An upper-case prefix has to find the lower-case name. Requiring exactly one suggestion also
  // makes begin() valid below.
  ASSERT_TRUE(pumpUntil([&] { return mert.state().userSuggestions().size() == 1; }));
  EXPECT_EQ(mert.state().userSuggestions().begin()->username, "ekin");
  auto asking = mert.client->social().requestFriend("@ekin");
  ASSERT_TRUE(pumpUntil([&] { return asking.isReady(); }));
  // The result is empty on success and otherwise holds the refusal text. The streamed dereference
  // is evaluated only when the expectation fails, which is when a text exists.
  EXPECT_FALSE(asking.get().has_value()) << *asking.get();
  auto again = mert.client->social().requestFriend("ekin");
  ASSERT_TRUE(pumpUntil([&] { return again.isReady(); }));
  // The first request was written "@ekin" and this one "ekin"; getting the duplicate answer shows
  // that both forms reach the same user.
  EXPECT_EQ(again.get(), "Bu kullanıcıya zaten arkadaşlık isteği gönderdiniz.");

  deniz.client->social().setUserBlocked(idOf("mert"), true);
  // Either online value is accepted, since what matters is the blocked status.
  EXPECT_TRUE(pumpUntil([&] { return hasFriend(deniz.state(), idOf("mert"), "blocked", false) || hasFriend(deniz.state(), idOf("mert"), "blocked", true); }));
  // The blocked side is not shown a "blocked" entry: deniz has to vanish from mert's list
  // altogether, and an empty list passes too.
  EXPECT_TRUE(pumpUntil([&] {
    return std::none_of(mert.state().friends().begin(), mert.state().friends().end(),
                        [&](const FriendInfo& entry) { return entry.userId == idOf("deniz"); });
  })) << "the friendship is gone for mert";
  auto refused = mert.client->social().sendFriendMessageTo(idOf("deniz"), "selam");
  EXPECT_TRUE(pumpUntil([&] { return mert.state().status() == "Yalnızca arkadaşlarınıza mesaj gönderebilirsiniz."; }, std::chrono::seconds(10)))
      << mert.state().status();
}

}  // namespace
}  // namespace quatrima
