// Friends, direct messages and launch links.
#include "app/models/profile_links.h"
#include "tests/client_chat/chat_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;
using std::chrono::seconds;

// Friend lists, errors and direct messages are played into a signed-in client, and the results are
// read from its state, from the futures of the social service and from the commands the launcher
// recorded. A friendList frame carries the complete list: its differences from the previous one
// reveal new requests and lost friends, and it can also complete a waiting requestFriend. person
// builds one entry whose display name differs from its username, so a check can tell which of the
// two was used.
json person(const std::string& id, const std::string& username, const std::string& status, bool incoming = false) {
  return {{"id", id}, {"name", username + " adı"}, {"username", username}, {"status", status}, {"incoming", incoming}};
}

class SocialTest : public ChatTest {
 protected:
  void SetUp() override { signIn(); }
  void receive(const json& frame) { Access::receive(*client, frame); }
  // Returns the full command lines, so that a test can check the title and body as the last two
  // arguments as well as count the calls.
  std::vector<std::vector<std::string>> notifySends() const {
    std::vector<std::vector<std::string>> result;
    for (const auto& call : launcher->calls()) {
      if (!call.argv.empty() && call.argv[0] == "notify-send") result.push_back(call.argv);
    }
    return result;
  }
};

TEST_F(SocialTest, TwoNewRequestsInOneListMakeOneNotificationAndALostFriendClosesTheChat) {
  receive({{"type", "friendList"}, {"friends", json::array({person("f1", "ali", "accepted")})}});
  // The chat with f1 has to be selected first, or its later loss would have nothing to close.
  Access::update(*client, [] {
    QuatrimaStateChanges changes;
    changes.selectedFriendId = std::string("f1");
    return changes;
  }());
  // Calls made up to this point are dropped, so the count below covers only the list with the two
  // new requests.
  launcher->clearCalls();
  receive({{"type", "friendList"},
           {"friends", json::array({person("f1", "ali", "accepted"), person("f2", "bora", "pending", true),
                                    person("f3", "cem", "pending", true)})}});
  const auto sent = notifySends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][sent[0].size() - 2], "Yeni arkadaslik istegi");
  // The single notification names bora, the first of the two new requests, and says nothing of
  // cem.
  EXPECT_EQ(sent[0].back(), "bora adı sizi arkadas olarak eklemek istiyor.");
  EXPECT_EQ(client->state().selectedFriendId(), std::optional<std::string>("f1"));

  // No separate frame reports a lost friend; f1 missing from the complete list is enough to clear
  // the selection.
  receive({{"type", "friendList"}, {"friends", json::array({person("f2", "bora", "pending", true)})}});
  EXPECT_EQ(notifySends().size(), 1u);  // f2's request is not new
  EXPECT_FALSE(client->state().selectedFriendId().has_value());
  // A frame without the friends key reads as an empty list, so f2 goes too.
  receive({{"type", "friendList"}});
  EXPECT_TRUE(client->state().friends().empty());
}

TEST_F(SocialTest, RequestFriendRunsOnceAndTakesOnlyItsOwnAnswer) {
  auto first = client->social().requestFriend("Deniz");
  // The first request is still waiting, so this one is refused inside the client and the server
  // sees a single addFriend.
  auto second = client->social().requestFriend("Ece");
  settle();
  ASSERT_TRUE(second.isReady());
  EXPECT_EQ(second.get(), std::optional<std::string>("Bir arkadaşlık isteği zaten gönderiliyor."));
  EXPECT_EQ(server->countOfType("addFriend"), 1u);

  // Errors that answer other commands leave the request waiting.
  receive({{"type", "error"}, {"code", "channel_epoch_stale"}, {"message", "Kanal"}});
  receive({{"type", "error"}, {"message", "Profil"}, {"source", "profileLink"}});
  receive({{"type", "error"}, {"message", "Mesaj"}, {"clientMessageId", "m1"}});
  settle();
  EXPECT_FALSE(first.isReady());
  // The friend list that holds the name, in any letter case, is the success.
  receive({{"type", "friendList"}, {"friends", json::array({person("f9", "deniz", "pending")})}});
  ASSERT_TRUE(pumpUntil([&] { return first.isReady(); }));
  // An empty result means success; a value would be the error text for the user. The entry is
  // still pending, so being listed is enough and acceptance is not awaited.
  EXPECT_EQ(first.get(), std::nullopt);

  // This is possible only because the first request has ended; otherwise it would be turned away
  // as the second one was.
  auto refused = client->social().requestFriend("Ferhat");
  settle();
  // This error has none of the marks seen above, so it counts as the answer, and its text is
  // passed on unchanged.
  receive({{"type", "error"}, {"code", "user_not_found"}, {"message", "Kullanıcı bulunamadı."}});
  ASSERT_TRUE(pumpUntil([&] { return refused.isReady(); }));
  EXPECT_EQ(refused.get(), std::optional<std::string>("Kullanıcı bulunamadı."));

  auto silent = client->social().requestFriend("Gizem");
  // Ten seconds without any answer end the request with a text of its own, so it cannot block
  // later requests for good.
  advance(seconds(10), std::chrono::milliseconds(250));
  ASSERT_TRUE(silent.isReady());
  EXPECT_EQ(silent.get(), std::optional<std::string>("Sunucudan yanıt gelmedi. Bağlantını kontrol edip tekrar dene."));
}

TEST_F(SocialTest, DirectMessagesAreQueuedStoredAndOpenedBeforeTheyAreShown) {
  ScriptedEncryption encryption;
  Access::useChatEncryption(*client, encryption);
  acceptMessages();
  auto sent = client->social().sendFriendMessageTo("f1", "selam");
  ASSERT_TRUE(pumpUntil([&] { return sent.isReady() && client->outbox().pendingMessages().empty(); }));
  EXPECT_TRUE(sent.get());
  EXPECT_EQ(server->framesOfType("sendFriendMessage").at(0)["content"], "selam");

  // The scripted encryption opens a direct envelope without being released by the test, so
  // settling is enough for the opened text to be listed.
  receive({{"type", "friendMessage"}, {"userId", "f1"}, {"message", {{"id", "1"}, {"userId", "f1"}, {"content", "e2e1.x"}}}});
  settle();
  const FriendMessageList* conversation = client->state().friendMessages().find("f1");
  // The lookup gives a null pointer when there is no conversation with f1, so the test has to stop
  // here before it is dereferenced.
  ASSERT_NE(conversation, nullptr);
  ASSERT_EQ(conversation->size(), 1u);
  EXPECT_EQ((*conversation)[0].content, "açık");
}

TEST_F(SocialTest, LaunchArgumentsYieldAnInvitationOrAProfileAndNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> invite;
    std::optional<std::string> profile;
  };
  const std::string web = "https://" + defaultLinkHosts().webHost;
  // A code of seven characters is accepted and turned to upper case, while ab12cd34 with eight is
  // refused. Quotes around a link are ignored. A web link counts only with https and the
  // configured host. When a profile and an invitation are both given, the first one wins and the
  // other is left unset, as the last two rows show in both orders.
  const Case cases[] = {
      {{"quatrima://join/ab12cd3"}, "AB12CD3", std::nullopt},
      {{"\"quatrima://join/ab12cd3\""}, "AB12CD3", std::nullopt},
      {{"quatrima://join/ab12cd34"}, std::nullopt, std::nullopt},
      {{web + "/join/XY98ZW1"}, "XY98ZW1", std::nullopt},
      {{"https://example.com/join/XY98ZW1"}, std::nullopt, std::nullopt},
      {{"ftp://" + defaultLinkHosts().webHost + "/join/XY98ZW1"}, std::nullopt, std::nullopt},
      {{"--startup-tray", "rm -rf /", "file:///etc/passwd"}, std::nullopt, std::nullopt},
      {{"quatrima://user/deniz_1", "quatrima://join/ab12cd3"}, std::nullopt, "deniz_1"},
      {{"quatrima://join/ab12cd3", "quatrima://user/deniz_1"}, "AB12CD3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    // Pending values stay in the client from one case to the next, so a row that expects none
    // would otherwise see the result of an earlier row.
    client->social().clearPendingInvite();
    client->social().clearPendingProfile();
    launcher->clearCalls();
    client->social().handleLaunchArguments(c.arguments);
    EXPECT_EQ(client->state().pendingInviteRoomId(), c.invite);
    EXPECT_EQ(client->social().pendingProfileQuery(), c.profile);
    EXPECT_TRUE(launcher->calls().empty());  // nothing is ever opened or run
  }
}

}  // namespace
}  // namespace quatrima
