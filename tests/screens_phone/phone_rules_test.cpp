// The phone-size flow's rules as tables: the friends page's rows, blocked section and
// suggestions for a search, each row's status and controls, the chat page's state, and the
// remote game controller page's desktops.
#include <gtest/gtest.h>

#include "app/screens/phone/logic/phone_drop_rule.h"
#include "app/screens/phone/logic/phone_rules.h"
#include "app/screens/phone/logic/remote_game_rules.h"

namespace quatrima::phone {
namespace {

FriendInfo entry(const std::string& id, const std::string& name, const std::string& status, bool incoming = false,
                 bool outgoing = false, bool online = false) {
  FriendInfo info;
  info.userId = id;
  info.name = name;
  info.username = id;
  info.status = status;
  info.incoming = incoming;
  info.outgoing = outgoing;
  info.online = online;
  return info;
}

UserSuggestion suggestion(const std::string& id) {
  UserSuggestion user;
  user.userId = id;
  user.username = id;
  user.name = id;
  return user;
}

TEST(PhoneRules, TheFriendsPageFiltersAndDeduplicatesSuggestions) {
  const std::vector<FriendInfo> friends = {entry("ekin", "Ekin Şahin", "accepted"), entry("mert", "Mert", "pending", true),
                                           entry("bora", "Bora", "blocked"), entry("ilke", "İlke", "accepted")};
  std::vector<UserSuggestion> suggestions;
  for (const char* id : {"ekin", "bora", "eda", "efe", "ege", "elif", "emre", "enes"}) suggestions.push_back(suggestion(id));
  struct Case {
    std::string typed;
    FriendsPage page;
  };
  const Case cases[] = {
      // No query: every friend not blocked, the blocked section, no suggestions.
      {"", {{0, 1, 3}, {2}, {}}},
      {"   ", {{0, 1, 3}, {2}, {}}},
      // A friend who is also a suggestion shows once; the blocked one never; all others, no limit of five.
      {" E ", {{0, 1, 3}, {2}, {2, 3, 4, 5, 6, 7}}},
      // Names match lower-cased beyond ASCII; the blocked section stays while searching.
      {"ŞAH", {{0}, {2}, {2, 3, 4, 5, 6, 7}}},
      {"bora", {{}, {2}, {2, 3, 4, 5, 6, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typed + "'");
    const FriendsPage page = friendsPage(friends, suggestions, searchQuery(c.typed));
    EXPECT_EQ(page.friends, c.page.friends);
    EXPECT_EQ(page.blocked, c.page.blocked);
    EXPECT_EQ(page.suggestions, c.page.suggestions);
  }
  // The suggestions kept are exactly the users not in the list.
  const FriendsPage page = friendsPage(friends, suggestions, "e");
  for (std::size_t index : page.suggestions) EXPECT_NE(suggestions[index].userId, "ekin");
  for (std::size_t index : page.suggestions) EXPECT_NE(suggestions[index].userId, "bora");
  EXPECT_EQ(searchQuery("  İLKE "), "i̇lke");
}

TEST(PhoneRules, RowsSayWhatTheRelationIs) {
  const std::optional<std::string> none;
  EXPECT_EQ(friendRowLook(entry("a", "A", "pending", true), std::string("selam")),
            (FriendRowLook{"Arkadaşlık isteği", RowTrailing::requestButtons, false}));
  EXPECT_EQ(friendRowLook(entry("a", "A", "pending", false, true), none), (FriendRowLook{"İstek gönderildi", RowTrailing::none, false}));
  EXPECT_EQ(friendRowLook(entry("a", "A", "accepted", false, false, true), std::string("son mesaj")),
            (FriendRowLook{"son mesaj", RowTrailing::chevron, true}));
  EXPECT_EQ(friendRowLook(entry("a", "A", "accepted", false, false, true), none), (FriendRowLook{"Çevrimiçi", RowTrailing::chevron, true}));
  EXPECT_EQ(friendRowLook(entry("a", "A", "accepted"), none), (FriendRowLook{"Çevrimdışı", RowTrailing::chevron, true}));
}

TEST(PhoneRules, TheChatPageFollowsTheListAndEndsWithTheFriendship) {
  const FriendInfo opened = entry("ekin", "Ekin", "accepted", false, false, true);
  ChatPageLook look = chatPageLook({opened}, opened);
  EXPECT_TRUE(look.open);
  EXPECT_EQ(look.presence, "Çevrimiçi");
  EXPECT_TRUE(look.canCall && look.canAttach && look.canCompose);
  // Offline: composing works, calling and attaching do not.
  look = chatPageLook({entry("ekin", "Ekin", "accepted")}, opened);
  EXPECT_EQ(look.presence, "Çevrimdışı");
  EXPECT_FALSE(look.canCall || look.canAttach);
  EXPECT_TRUE(look.canCompose);
  // Blocked, or gone from the list: the friendship ended, everything off, the friend still shown.
  for (const std::vector<FriendInfo>& list : {std::vector<FriendInfo>{entry("ekin", "Ekin B.", "blocked")}, std::vector<FriendInfo>{}}) {
    look = chatPageLook(list, opened);
    EXPECT_FALSE(look.open);
    EXPECT_EQ(look.presence, "Arkadaşlık sona erdi");
    EXPECT_FALSE(look.canCall || look.canAttach || look.canCompose);
  }
  EXPECT_EQ(chatPageLook({entry("ekin", "Ekin B.", "blocked")}, opened).shown.name, "Ekin B.");
  EXPECT_EQ(chatPageLook({}, opened).shown.name, "Ekin");

  std::vector<FriendMessage> messages(3);
  messages[0].content = "Merhaba";
  messages[0].name = "Selam Veren";
  messages[1].content = "nasılsın";
  messages[2].content = "SELAMLAR";
  EXPECT_EQ(matchingMessages(messages, ""), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(matchingMessages(messages, searchQuery(" selam ")), (std::vector<std::size_t>{2})) << "text only, not names";
  EXPECT_STREQ(emptyChatText(""), "İlk mesajı sen gönder.");
  EXPECT_STREQ(emptyChatText("x"), "Mesaj bulunamadı.");
}

TEST(PhoneRules, DroppedFilesGoToTheOpenChatsFriendWhileThatChatIsOpen) {
  const std::vector<FriendInfo> friends = {entry("ekin", "Ekin", "accepted"), entry("mert", "Mert", "pending", true),
                                           entry("deniz", "Deniz", "pending", false, true), entry("bora", "Bora", "blocked"),
                                           entry("ilke", "İlke", "accepted", false, false, true)};
  struct Case {
    std::optional<std::string> openChat;
    bool muted;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt},  // the home page: no chat to send to
      {"ekin", false, "ekin"},              // an offline friend still gets stored files
      {"ilke", false, "ilke"},
      {"ekin", true, std::nullopt},         // under a communication restriction
      {"bora", false, std::nullopt},        // blocked while the page stayed open
      {"mert", false, std::nullopt},        // a request, not a friendship
      {"deniz", false, std::nullopt},
      {"gitti", false, std::nullopt},       // gone from the list
  };
  for (const Case& c : cases) {
    const std::optional<FriendInfo> target = phoneDropTarget(friends, c.openChat, c.muted);
    EXPECT_EQ(target ? std::optional<std::string>(target->userId) : std::nullopt, c.target)
        << c.openChat.value_or("(no chat)") << " muted " << c.muted;
  }
  // The entry as the list holds it now, so the question names the friend's current name.
  EXPECT_EQ(phoneDropTarget({entry("ekin", "Ekin Şahin", "accepted")}, "ekin", false)->name, "Ekin Şahin");
}

TEST(PhoneRules, TheControllerKeepsAListedDesktopChosenAndPrefersItsOwnStatus) {
  const std::vector<RemoteGameDevice> devices = readRemoteGameDevices({
      {{"clientId", "c1"}, {"deviceInfo", "Masaüstü"}, {"capabilities", {"cs2", "movement"}}, {"lastStatus", "   "}},
      {{"clientId", 42}, {"deviceInfo", "Dizüstü"}, {"lastStatus", " CS2 çalışıyor "}},
  });
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].capabilities, (std::vector<std::string>{"cs2", "movement"}));
  EXPECT_EQ(devices[1].clientId, "42") << "ids are read as text whatever their kind";
  EXPECT_TRUE(devices[1].capabilities.empty());

  struct Case {
    std::string selected;
    std::string chosen;
  };
  for (const Case& c : std::vector<Case>{{"", "c1"}, {"42", "42"}, {"gitti", "c1"}}) {
    EXPECT_EQ(chooseRemoteGameDevice(devices, c.selected), c.chosen) << c.selected;
  }
  EXPECT_EQ(chooseRemoteGameDevice({}, "c1"), "");

  // A status of spaces counts as none: the last command's result shows instead.
  EXPECT_EQ(remoteGameStatusLine(&devices[0], "Oyun komutu işlendi."), "Oyun komutu işlendi.");
  EXPECT_EQ(remoteGameStatusLine(&devices[1], "Oyun komutu işlendi."), "CS2 çalışıyor");
  EXPECT_EQ(remoteGameStatusLine(nullptr, ""), "");
}

TEST(PhoneRules, TheControllerOffersTheRowsOfTheGamesTheDesktopRuns) {
  const auto device = [](std::vector<std::string> capabilities, bool cs2Running = false, bool valorantRunning = false) {
    RemoteGameDevice read;
    read.clientId = "masa";
    read.capabilities = std::move(capabilities);
    read.cs2Running = cs2Running;
    read.valorantRunning = valorantRunning;
    return read;
  };
  const GameRow cs2Start{"cs2", "CS2 Otomatik Kabul", "CS2", false, "Başlat", "cs2_start", "", true};
  const GameRow cs2Stop{"cs2", "CS2 Otomatik Kabul", "CS2", true, "Durdur", "cs2_stop", "", true};
  const GameRow valorantOff{"valorant", "Valorant Ajan Seçimi", "V", false, "Başlat", "valorant_start", "", false};
  const GameRow valorantJett{"valorant", "Valorant Ajan Seçimi", "V", false, "Başlat", "valorant_start", "jett", true};
  const GameRow valorantStop{"valorant", "Valorant Ajan Seçimi", "V", true, "Durdur", "valorant_stop", "", true};
  struct Case {
    RemoteGameDevice device;
    std::string agent;
    std::vector<GameRow> rows;
  };
  const Case cases[] = {
      // This desktop's own list: CS2 only, no Valorant picker.
      {device({"cs2", "movement", "serverJoin", "desktopTools"}), "", {cs2Start}},
      {device({"cs2"}, true), "", {cs2Stop}},
      {device({"movement", "desktopTools"}), "jett", {}},
      {device({}), "", {}},
      // Valorant starts only with an agent; stopping needs none.
      {device({"valorant", "cs2"}), "", {cs2Start, valorantOff}},
      {device({"valorant"}), "jett", {valorantJett}},
      {device({"valorant"}, false, true), "", {valorantStop}},
  };
  for (const Case& c : cases) {
    const std::vector<GameRow> rows = remoteGameRows(c.device, c.agent);
    ASSERT_EQ(rows.size(), c.rows.size()) << ::testing::PrintToString(c.device.capabilities);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i], c.rows[i]) << rows[i].game << " " << rows[i].action << " " << rows[i].enabled;
    }
  }
  // The running flags are read as they come: only a true is true.
  const std::vector<RemoteGameDevice> read = readRemoteGameDevices(
      {{{"clientId", "a"}, {"cs2Running", true}, {"valorantRunning", "true"}}, {{"clientId", "b"}, {"cs2Running", 1}}});
  EXPECT_TRUE(read[0].cs2Running);
  EXPECT_FALSE(read[0].valorantRunning);
  EXPECT_FALSE(read[1].cs2Running);
}

}  // namespace
}  // namespace quatrima::phone
