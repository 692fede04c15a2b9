// What member lists, rosters and friend lists hand on: their app activities to the social
// module, and the roster of the user's voice channel to the join and leave notices.
#include "app/services/client/rooms/rooms_module.h"
#include "tests/client_activity/activity_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;

json member(const std::string& connectionId, const std::string& userId, const std::string& name,
            const std::string& voiceChannel) {
  json user = {{"id", connectionId}, {"userId", userId}, {"name", name}, {"online", true}};
  if (!voiceChannel.empty()) user["channelId"] = voiceChannel;
  return user;
}

class MemberListenersTest : public ActivityClientTest {
 protected:
  void SetUp() override {
    ActivityClientTest::SetUp();
    enterRoom("ROOM1", "c1", "v1");
  }

  json roster(std::vector<json> users) { return {{"type", "roster"}, {"users", json(std::move(users))}}; }
  std::vector<std::string> voiceEvent() const {
    const QuatrimaState& state = client->state();
    return {state.voiceEventMessage(), state.voiceEventJoined() ? "katıldı" : "ayrıldı",
            std::to_string(state.voiceEventSerial()), state.status()};
  }
};

TEST_F(MemberListenersTest, ListsAndRostersHandTheirActivitiesToTheSocialModule) {
  json listed = member("", "u2", "Ece", "");
  listed["appActivity"] = activity("Satranç");
  fromServer({{"type", "memberList"}, {"members", json::array({listed})}});
  json friendEntry = {{"userId", "u3"}, {"name", "Can"}, {"status", "accepted"}, {"appActivity", activity("Dama")}};
  fromServer({{"type", "friendList"}, {"friends", json::array({friendEntry})}});
  json live = member("conn-4", "u4", "Deniz", "");
  live["appActivity"] = activity("Tuval");
  fromServer(roster({live}));

  EXPECT_EQ(shownActivity("u2"), "Satranç oynuyor");
  EXPECT_EQ(shownActivity("u3"), "Dama oynuyor");
  EXPECT_EQ(shownActivity("u4"), "Tuval oynuyor");

  // A later list without an activity for a user clears that user's entry.
  fromServer({{"type", "memberList"}, {"users", json::array({member("", "u2", "Ece", "")})}});
  EXPECT_EQ(shownActivity("u2"), std::nullopt);
  EXPECT_EQ(shownActivity("u4"), "Tuval oynuyor");
}

TEST_F(MemberListenersTest, RostersOfTheVoiceChannelAnnounceOneJoinOrLeaveWithItsSound) {
  const json self = member("client-1", "a", "Ben", "v1");
  const json ece = member("conn-2", "u2", "Ece", "v1");
  const json zeynep = member("conn-3", "u3", "Zeynep", "v1");
  const json elsewhere = member("conn-5", "u5", "Uzak", "v2");

  // The first roster after joining only learns who is there.
  fromServer(roster({self, ece, elsewhere}));
  EXPECT_EQ(client->state().voiceEventSerial(), 0);
  EXPECT_TRUE(sounds->played.empty());

  fromServer(roster({self, ece, zeynep, elsewhere}));
  EXPECT_EQ(voiceEvent(), (std::vector<std::string>{"Zeynep sese katıldı.", "katıldı", "1", "Zeynep sese katıldı."}));
  // One join and one leave together: the join is announced.
  fromServer(roster({self, zeynep, member("conn-6", "u6", "Mert", "v1")}));
  EXPECT_EQ(voiceEvent(), (std::vector<std::string>{"Mert sese katıldı.", "katıldı", "2", "Mert sese katıldı."}));
  fromServer(roster({self, member("conn-6", "u6", "Mert", "v1")}));
  EXPECT_EQ(voiceEvent(), (std::vector<std::string>{"Zeynep sesten ayrıldı.", "ayrıldı", "3", "Zeynep sesten ayrıldı."}));
  // Members moving in another channel change nothing.
  fromServer(roster({self, member("conn-6", "u6", "Mert", "v1"), member("conn-7", "u7", "Naz", "v2")}));
  EXPECT_EQ(client->state().voiceEventSerial(), 3);

  using Played = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(sounds->played, (Played{{"sounds/voice_join.wav", 0.52}, {"sounds/voice_join.wav", 0.52},
                             {"sounds/voice_leave.wav", 0.52}}));

  // Out of voice the names are forgotten: the first roster after joining again is silent.
  QuatrimaStateChanges leave;
  leave.clearVoice = true;
  QuatrimaClientTestAccess::update(*client, leave);
  fromServer(roster({self, ece}));
  enterRoom("ROOM1", "c1", "v1");
  fromServer(roster({self, ece, zeynep}));
  EXPECT_EQ(client->state().voiceEventSerial(), 3);
}

}  // namespace
}  // namespace quatrima
