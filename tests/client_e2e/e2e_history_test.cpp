// A history of sealed messages is opened while live messages of the same conversation keep
// arriving: once it is shown, every message is there, in order, each once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/e2e/e2e_crypto.h"
#include "tests/client_e2e/e2e_fixture.h"

namespace quatrima {
namespace {

// Has client a seal twenty old messages and a live one, then lets the relay deliver the history
// and the live frames to b with no pumping in between. Opening the history takes a while, so live
// messages reach b before the list is complete and have to be merged behind it. One test does this
// for a direct conversation and one for a channel, where b must hold the room key first. Order,
// gaps and duplicates are checked by comparing message ids, and a few contents show which version
// of a message was kept.
constexpr int kHistoryLength = 20;

// One shape serves both tests: direct messages need receiverId, which is fixed to b, and room
// messages need channelId.
nlohmann::json wireMessage(const std::string& id, const std::string& from, const std::string& content) {
  return {{"id", id}, {"userId", from}, {"receiverId", "b"}, {"channelId", kChannel}, {"content", content}};
}

// Works for friend and room message lists alike. Comparing the result with the expected ids
// catches a lost, repeated or misplaced message in one step.
template <class List>
std::vector<std::string> idsOf(const List& list) {
  std::vector<std::string> ids;
  for (const auto& message : list) ids.push_back(message.id);
  return ids;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += id + " ";
  return text;
}

// m1 … m20 from the history, then the live ones in their arrival order.
std::vector<std::string> expectedIds(const std::vector<std::string>& live) {
  std::vector<std::string> ids;
  // Ids count from 1 but positions from 0, so m1 to m20 fill positions 0 to 19 and the first live
  // message sits at position kHistoryLength.
  for (int index = 1; index <= kHistoryLength; ++index) ids.push_back("m" + std::to_string(index));
  ids.insert(ids.end(), live.begin(), live.end());
  return ids;
}

class E2eHistoryTest : public E2eClientTest {
 protected:
  // Seals a text for b without sending it. A helper that returns a value cannot use ASSERT, so a
  // failure is recorded with EXPECT and an empty string comes back instead of reading an empty
  // optional.
  std::string sealDirect(Device& from, const std::string& text) {
    const auto sealed = await(from.e2e().prepareOutgoing({{"type", "sendFriendMessage"}, {"userId", "b"}, {"content", text}}, false));
    EXPECT_TRUE(sealed.has_value());
    const std::string content = sealed ? (*sealed)["content"].get<std::string>() : std::string();
    EXPECT_TRUE(e2e::isE2eEnvelope(content));
    return content;
  }

  // The room counterpart of sealDirect. The first call also creates the channel's epoch, whose key
  // b has to fetch before it can read the result.
  std::string sealRoom(Device& from, const std::string& text) {
    const auto sealed = await(from.e2e().prepareOutgoing({{"type", "sendMessage"}, {"channelId", kChannel}, {"content", text}}, false));
    EXPECT_TRUE(sealed.has_value());
    const std::string content = sealed ? (*sealed)["content"].get<std::string>() : std::string();
    EXPECT_TRUE(e2e::isRoomEnvelope(content));
    return content;
  }
};

TEST_F(E2eHistoryTest, LiveDirectMessagesArrivingWhileTheHistoryIsOpenedStayAfterIt) {
  Device& a = signIn("a", "pw-a");
  Device& b = signIn("b", "pw-b");
  learnPeer(a, "b");
  learnPeer(b, "a");
  nlohmann::json history = nlohmann::json::array();
  for (int index = 1; index <= kHistoryLength; ++index) {
    history.push_back(wireMessage("m" + std::to_string(index), "a", sealDirect(a, "eski " + std::to_string(index))));
  }
  const std::string live = sealDirect(a, "yeni gizli");

  // All frames in one go: the live ones reach the client while the history is still being
  // opened. A plain one is applied at once, so it comes first; m19 also comes again live.
  relay.sendTo("b", {{"type", "friendMessageList"}, {"userId", "a"}, {"messages", history}});
  relay.sendTo("b", {{"type", "friendMessage"}, {"userId", "a"}, {"message", wireMessage("m21", "a", "yeni açık")}});
  relay.sendTo("b", {{"type", "friendMessage"}, {"userId", "a"}, {"message", wireMessage("m22", "a", live)}});
  // The copy has a text of its own, so the check of m19 below can tell whether the history's
  // version was kept.
  relay.sendTo("b", {{"type", "friendMessage"}, {"userId", "a"}, {"message", wireMessage("m19", "a", "kopya")}});

  // Four frames bring 23 messages, but m19 arrives twice, so 22 ids are expected.
  const std::vector<std::string> expected = expectedIds({"m21", "m22"});
  // Looks the conversation up anew on each poll, since the state may not hold one for a yet; until
  // then the result is an empty list.
  const auto conversation = [&] {
    const FriendMessageList* found = b.client->state().friendMessages().find("a");
    return found != nullptr ? idsOf(*found) : std::vector<std::string>();
  };
  EXPECT_TRUE(pumpUntil([&] { return conversation() == expected; }))
      << "waited for the history followed by both live messages; the conversation holds: " << joined(conversation());
  // Nothing else comes later: the chain is idle once every frame was handled.
  test::pumpFor(std::chrono::milliseconds(300), time.get());
  // Compared a second time after the pause, because a late duplicate or reordering would not show
  // at the moment the list first matched.
  EXPECT_EQ(conversation(), expected);
  const FriendMessageList* shown = b.client->state().friendMessages().find("a");
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->size(), expected.size());
  EXPECT_EQ((*shown)[0].content, "eski 1");
  // Position 20 - 2 = 18 holds m19, and "eski 19" shows that the plain copy did not replace it.
  // Positions 20 and 21 hold the live m21 and m22.
  EXPECT_EQ((*shown)[kHistoryLength - 2].content, "eski 19");
  EXPECT_EQ((*shown)[kHistoryLength].content, "yeni açık");
  EXPECT_EQ((*shown)[kHistoryLength + 1].content, "yeni gizli");
  EXPECT_TRUE((*shown)[kHistoryLength + 1].decrypted);
}

TEST_F(E2eHistoryTest, LiveRoomMessagesArrivingWhileTheChannelHistoryIsOpenedStayAfterIt) {
  Device& a = signIn("a", "pw-a");
  Device& b = signIn("b", "pw-b");
  nlohmann::json history = nlohmann::json::array();
  for (int index = 1; index <= kHistoryLength; ++index) {
    history.push_back(wireMessage("m" + std::to_string(index), "a", sealRoom(a, "eski " + std::to_string(index))));
  }
  const std::string live = sealRoom(a, "yeni gizli");
  // b needs the key before the frames arrive; without it the messages would show as placeholders
  // and the contents could not be compared.
  b.e2e().requestChannelKeys(kChannel, true);
  ASSERT_TRUE(pumpUntil([&] { return b.e2e().roomKeys().hasKey(kChannel, 1); })) << "waited for b's channel key";
  QuatrimaStateChanges selected;
  // state().messages() takes no channel, so the channel has to be selected before its frames
  // arrive.
  selected.selectedChannelId = std::string(kChannel);
  QuatrimaClientTestAccess::update(*b.client, selected);

  relay.sendTo("b", {{"type", "messageList"}, {"channelId", kChannel}, {"messages", history}});
  relay.sendTo("b", {{"type", "message"}, {"message", wireMessage("m21", "a", "yeni açık")}});
  relay.sendTo("b", {{"type", "message"}, {"message", wireMessage("m22", "a", live)}});
  // An edit of a live message that arrived meanwhile is kept too.
  relay.sendTo("b", {{"type", "messageUpdated"}, {"message", wireMessage("m21", "a", "düzeltildi")}});

  // The edit of m21 changes a message in place and adds no id, so the list still ends with m21 and
  // m22.
  const std::vector<std::string> expected = expectedIds({"m21", "m22"});
  const auto channel = [&] { return idsOf(b.client->state().messages()); };
  EXPECT_TRUE(pumpUntil([&] { return channel() == expected; }))
      << "waited for the history followed by both live messages; the channel holds: " << joined(channel());
  test::pumpFor(std::chrono::milliseconds(300), time.get());
  EXPECT_EQ(channel(), expected);
  const ChatMessageList& shown = b.client->state().messages();
  ASSERT_EQ(shown.size(), expected.size());
  EXPECT_EQ(shown[0].content, "eski 1");
  // m21 arrived as "yeni açık"; finding the edited text here shows that merging the history did
  // not bring the earlier version back.
  EXPECT_EQ(shown[kHistoryLength].content, "düzeltildi");
  EXPECT_EQ(shown[kHistoryLength + 1].content, "yeni gizli");
}

}  // namespace
}  // namespace quatrima
