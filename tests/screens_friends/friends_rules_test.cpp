// The friends panel's rules as tables: friend rows and the last-seen label, suggestions, the
// chat list and message filters, the lock, the times, the stored-file text and when a send
// empties the composer.
#include <gtest/gtest.h>

#include "app/screens/friends/logic/direct_chat_rules.h"
#include "app/screens/friends/logic/friend_rules.h"

namespace quatrima::friends_ui {
namespace {

using namespace std::chrono_literals;

// The texts carry no time zone, and the time checks expect the same hours and minutes back as
// written.
DateTime at(const char* local) { return parseIso8601(local).value(); }

// Name and username are derived from the id, "1" giving "Ad 1" and "kul_1", and the search and
// title cases build on that. The friend is given no last-seen time, so tests that need one set it
// themselves.
FriendInfo entry(std::string id, std::string status, bool incoming = false, bool outgoing = false) {
  FriendInfo info;
  info.userId = id;
  info.name = "Ad " + id;
  info.username = "kul_" + id;
  info.status = std::move(status);
  info.incoming = incoming;
  info.outgoing = outgoing;
  return info;
}

// Leaves createdAt unset, since the time rule is tested with a DateTime directly.
FriendMessage message(std::string id, std::string sender, std::string name, std::string content, bool decrypted = false) {
  FriendMessage m;
  m.id = std::move(id);
  m.userId = std::move(sender);
  m.name = std::move(name);
  m.content = std::move(content);
  m.decrypted = decrypted;
  return m;
}

TEST(FriendRules, PresenceIsOnlineTheLastSeenTimeOrOfflineAndTheTimeOnlyWhileTheViewerSharesTheirs) {
  // A fixed present keeps "5 dk önce" independent of the clock the test runs under.
  const DateTime now = at("2026-03-10T12:00:00");
  FriendInfo seen = entry("a", "accepted");
  seen.lastSeenAt = now - 5min;
  FriendInfo unknown = entry("b", "accepted");
  FriendInfo online = entry("c", "accepted");
  online.online = true;
  online.lastSeenAt = now - 5min;
  struct Case {
    const FriendInfo* friendEntry;
    bool viewerShows;
    std::string subtitle;
    std::string capitalized;
  };
  // The first two rows differ only in the viewer's own switch, which turns the time into plain
  // offline. The last one has a last-seen time and a viewer who hides theirs, and still reads
  // online, because being online is decided first.
  const Case cases[] = {
      {&seen, true, "@kul_a • Son çevrimiçi: 5 dk önce", "Son çevrimiçi: 5 dk önce"},
      {&seen, false, "@kul_a • çevrimdışı", "Çevrimdışı"},
      {&unknown, true, "@kul_b • çevrimdışı", "Çevrimdışı"},
      {&online, false, "@kul_c • çevrimiçi", "Çevrimiçi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    // The row and the chat header must agree on the same presence: the row adds the username in
    // front, the header starts with a capital letter.
    EXPECT_EQ(friendRowLook(*c.friendEntry, c.viewerShows, now, std::nullopt).subtitle, c.subtitle);
    EXPECT_EQ(chatHeaderLook(c.friendEntry, c.viewerShows, now).presence, c.capitalized);
  }
  QuatrimaUser user;
  user.showLastSeen = false;
  EXPECT_FALSE(viewerShowsLastSeen(user, true)) << "the signed-in user's switch wins";
  EXPECT_TRUE(viewerShowsLastSeen(std::nullopt, true)) << "without a user the state's switch counts";
}

TEST(FriendRules, RowsAnswerRequestsWaitForOwnOnesAndOpenChatsOnlyForAcceptedFriends) {
  struct Case {
    FriendInfo friendEntry;
    FriendTrailing trailing;
    bool opensChat;
  };
  // The status "friend" counts like "accepted". With both request flags set, the incoming one
  // decides and the answer buttons show. A blocked entry gets neither buttons nor a chat.
  const Case cases[] = {
      {entry("1", "accepted"), FriendTrailing::none, true},
      {entry("2", "pending", true, false), FriendTrailing::answerButtons, false},
      {entry("3", "pending", false, true), FriendTrailing::waiting, false},
      {entry("4", "pending", true, true), FriendTrailing::answerButtons, false},
      {entry("5", "friend"), FriendTrailing::none, true},
      {entry("6", "blocked"), FriendTrailing::none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friendEntry.userId);
    // "1" is passed as the selected friend, so the first row alone may be marked. None of the
    // entries has a last-seen time, so an empty DateTime is enough for the present.
    const FriendRowLook look = friendRowLook(c.friendEntry, true, DateTime(), std::string("1"));
    EXPECT_EQ(look.trailing, c.trailing);
    EXPECT_EQ(look.opensChat, c.opensChat);
    EXPECT_EQ(look.selected, c.friendEntry.userId == "1");
  }
  const std::vector<FriendInfo> list = {entry("1", "accepted"), entry("2", "blocked"), entry("3", "pending", true),
                                        entry("4", "blocked")};
  // The split holds positions in the original list, listed entries first and blocked ones second.
  // The pending entry at 2 stays among the listed, and both halves keep the list's order.
  EXPECT_EQ(splitFriendList(list), (FriendListSplit{{0, 2}, {1, 3}}));
}

TEST(FriendRules, OnlyTheFirstFiveSuggestionsShow) {
  std::vector<UserSuggestion> six;
  for (int i = 0; i < 6; ++i) six.push_back(UserSuggestion{.userId = std::to_string(i)});
  const std::vector<UserSuggestion> shown = shownSuggestions(six);
  ASSERT_EQ(shown.size(), 5u);
  // The last id being "4" shows that the first five are kept in order, not just some five of the
  // six.
  EXPECT_EQ(shown.back().userId, "4");
  EXPECT_EQ(shownSuggestions({six[0]}).size(), 1u);
  EXPECT_EQ(friendRequestSentText("Ekin"), "Ekin için arkadaşlık isteği gönderildi.");
}

TEST(FriendRules, TheChatListHoldsAcceptedFriendsMatchingTheSearchInAnyLetterCase) {
  std::vector<FriendInfo> list = {entry("1", "accepted"), entry("2", "pending", true), entry("3", "blocked"),
                                  entry("4", "accepted")};
  // Entry 0 loses its default name and entry 3 its default username. That is why "ad" finds only
  // entry 3, through "Ad 4", and "kul_1" finds only entry 0.
  list[0].name = "Çağla Şen";
  list[3].username = "ILGIN";
  struct Case {
    std::string search;
    std::vector<std::size_t> entries;
  };
  const Case cases[] = {
      {"", {0, 3}}, {"   ", {0, 3}}, {"çağ", {0}}, {" ÇAĞLA ", {0}}, {"ilgın", {}}, {"ilgin", {3}}, {"ad", {3}}, {"kul_1", {0}}, {"kul_2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(chatListEntries(list, c.search), c.entries);
  }
  EXPECT_EQ(chatListSubtitle(0), "0 mesaj");
  EXPECT_EQ(chatListSubtitle(12), "12 mesaj");
}

TEST(DirectChatRules, TheMessageSearchMatchesContentOrSenderAndABlankOneShowsAll) {
  const std::vector<FriendMessage> messages = {message("1", "a", "Deniz", "Merhaba dünya"),
                                               message("2", "b", "Ekin", "selam"),
                                               message("3", "a", "Deniz", "akşam görüşürüz")};
  struct Case {
    std::string search;
    MessageFilter filter;
  };
  // A blank search sets the flag for showing all and lists no positions. "yok" also has no
  // positions but a false flag, so the flag is what tells "everything" from "nothing matched".
  // "deniz" matches by sender and finds messages 0 and 2.
  const Case cases[] = {
      {"", {true, {}}},
      {"  ", {true, {}}},
      {"DÜNYA", {false, {0}}},
      {"deniz", {false, {0, 2}}},
      {"ekin", {false, {1}}},
      {"yok", {false, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(filterMessages(messages, c.search), c.filter);
  }
}

TEST(DirectChatRules, LockOwnershipTimesAndStoredFileNames) {
  EXPECT_TRUE(showsLock(message("1", "a", "A", "merhaba", true)));
  EXPECT_TRUE(showsLock(message("2", "a", "A", "🔒 Bu mesaj bu cihazda çözülemedi.", true)))
      << "a sealed message that could not be opened shows the lock too";
  EXPECT_FALSE(showsLock(message("3", "a", "A", "düz metin", false)));

  EXPECT_TRUE(isOwnMessage(message("1", "me", "", ""), std::string("me")));
  EXPECT_FALSE(isOwnMessage(message("1", "me", "", ""), std::string("you")));
  EXPECT_FALSE(isOwnMessage(message("1", "me", "", ""), std::nullopt)) << "with nobody signed in no message is own";

  // The seconds are cut off, not rounded: 09:05:59 stays 09:05. The hour keeps its leading zero.
  EXPECT_EQ(messageTime(at("2026-03-10T09:05:59")), "09:05");
  EXPECT_EQ(messageTime(at("2026-03-10T23:40:00")), "23:40");

  // This id has 36 characters and is accepted, while "kisa" with four is not.
  const std::string id = "0123456789abcdef0123456789abcdef0123";
  struct Case {
    std::string content;
    std::string shown;
  };
  // An empty second field means the content is expected back unchanged. Only the first row is a
  // valid file entry and shows its name. The next four each break one thing: the id, a size of
  // zero, a size of 3000000000, and text that is not JSON.
  const Case cases[] = {
      {"quatrima-file:{\"id\":\"" + id + "\",\"size\":10,\"name\":\"rapor.pdf\"}", "rapor.pdf"},
      {"quatrima-file:{\"id\":\"kisa\",\"size\":10,\"name\":\"rapor.pdf\"}", ""},
      {"quatrima-file:{\"id\":\"" + id + "\",\"size\":0,\"name\":\"rapor.pdf\"}", ""},
      {"quatrima-file:{\"id\":\"" + id + "\",\"size\":3000000000,\"name\":\"a\"}", ""},
      {"quatrima-file:bozuk", ""},
      {"sadece metin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(messageBodyText(c.content), c.shown.empty() ? c.content : c.shown);
  }
}

TEST(DirectChatRules, TheCallButtonNeedsAnOnlineFriendAndTheCardWithoutAFriendSaysSo) {
  FriendInfo online = entry("1", "accepted");
  online.online = true;
  const FriendInfo offline = entry("2", "accepted");
  const ChatHeaderLook on = chatHeaderLook(&online, true, DateTime());
  EXPECT_TRUE(on.callEnabled);
  EXPECT_EQ(on.callTooltip, "Sesli veya görüntülü ara");
  EXPECT_EQ(on.title, "Ad 1");
  const ChatHeaderLook off = chatHeaderLook(&offline, true, DateTime());
  EXPECT_FALSE(off.callEnabled);
  EXPECT_EQ(off.callTooltip, "Kullanıcı çevrimdışı");
  // A null friend is a valid argument and means that no chat is open.
  const ChatHeaderLook none = chatHeaderLook(nullptr, true, DateTime());
  EXPECT_EQ(none.title, "Mesajlaşma");
  EXPECT_FALSE(none.hasFriend);
  EXPECT_FALSE(none.callEnabled);
}

TEST(DirectChatRules, ASendEmptiesTheComposerOnlyWhenNothingMovedMeanwhile) {
  struct Case {
    const char* what;
    SendOutcome outcome;
    bool clears;
  };
  // Each row after the first changes one field of the successful case, so every condition is shown
  // to block the clearing by itself. In "typed on" the composer holds "selam!" while "selam" was
  // sent, and clearing it would lose the new text.
  const Case cases[] = {
      {"queued", {true, true, "f", std::string("f"), "selam", "selam"}, true},
      {"refused", {false, true, "f", std::string("f"), "selam", "selam"}, false},
      {"screen gone", {true, false, "f", std::string("f"), "selam", "selam"}, false},
      {"other friend", {true, true, "f", std::string("g"), "selam", "selam"}, false},
      {"no friend", {true, true, "f", std::nullopt, "selam", "selam"}, false},
      {"typed on", {true, true, "f", std::string("f"), "selam", "selam!"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clearsComposer(c.outcome), c.clears);
  }
}

TEST(FriendRules, TheStackedChatCardTakesItsShareOfTheHeight) {
  // 600 gives 276, which is 46 percent, and 330 gives 151.8, cut to 151. At 1000 the share would
  // be 460 but 320 is expected, so tall windows are capped. At 329 the share would still be 151,
  // yet 150 is expected: another rule applies below 330.
  const std::pair<int, int> cases[] = {{1000, 320}, {600, 276}, {330, 151}, {329, 150}, {200, 100}, {100, 72}};
  for (const auto& [available, height] : cases) {
    SCOPED_TRACE(available);
    EXPECT_EQ(stackedChatHeight(available), height);
  }
}

}  // namespace
}  // namespace quatrima::friends_ui
