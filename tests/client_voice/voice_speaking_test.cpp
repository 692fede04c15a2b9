// The speaking meter on virtual time with the fake engine's meters: the own microphone every
// 90 ms, the peers' received voices at most once a second, the server's word over both, and the
// "setSpeaking" resend rule.
#include "tests/client_voice/voice_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

// A mean square of 1e-4 (−40 dBFS of RMS) reads 0.16 on the meter; 1e-6 reads 0.0016.
constexpr double kLoud = 1e-4;
constexpr double kQuiet = 1e-6;

class VoiceSpeakingTest : public VoiceTest {
 protected:
  void SetUp() override { ASSERT_TRUE(start("client-1")); }

  // Moves time on one meter tick at a time; the track's meter measures `meanSquare` meanwhile.
  void tick(test::FakeMediaTrack& track, double meanSquare, int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      track.energy.total += meanSquare * 0.09;
      track.energy.seconds += 0.09;
      time->advance(90ms);
      settle();
    }
  }
  test::FakeMediaTrack& microphone() { return *engine->microphones.at(0); }
  bool speaking(const std::string& id) { return client->state().speakingClientIds().contains(id); }
  std::vector<bool> setSpeakingSent() {
    std::vector<bool> sent;
    for (const json& frame : server->framesOfType("setSpeaking")) sent.push_back(frame["speaking"].get<bool>());
    return sent;
  }
};

TEST_F(VoiceSpeakingTest, AloneInAChannelTheLevelIsZeroAndNobodySpeaks) {
  join();
  roster({"client-1"});
  tick(microphone(), kLoud, 10);
  EXPECT_EQ(client->state().micLevel(), 0.0);
  EXPECT_FALSE(speaking("client-1"));
  EXPECT_TRUE(setSpeakingSent().empty());
}

TEST_F(VoiceSpeakingTest, TheOwnVoiceLightsTheRingAndSetSpeakingIsRepeatedAtTheFirstTickAfter750ms) {
  join();
  roster({"client-1", "client-2"});
  const std::int64_t levelTicks = client->levelTick().value();
  const std::int64_t speakingTicks = client->speakingTick().value();
  int notifications = 0;
  client->addListener([&] { ++notifications; });
  tick(microphone(), kQuiet, 2);
  server->clearFrames();
  // Each loud tick's sends, by tick number.
  std::vector<int> sentAt;
  for (int i = 1; i <= 20; ++i) {
    const std::size_t before = setSpeakingSent().size();
    tick(microphone(), kLoud);
    if (setSpeakingSent().size() > before) sentAt.push_back(i);
  }
  EXPECT_TRUE(speaking("client-1"));
  EXPECT_TRUE(speaking("a")) << "the own user id too";
  EXPECT_NEAR(client->state().micLevel(), kLoud * 1600, 1e-9);
  // 9 ticks of 90 ms are the first at least 750 ms after a send.
  EXPECT_EQ(sentAt, (std::vector<int>{1, 10, 19}));
  EXPECT_GT(client->levelTick().value(), levelTicks);
  EXPECT_EQ(client->speakingTick().value(), speakingTicks + 1) << "the set changed once";

  // Quiet: the mark lasts 180 ms after the last loud reading, then false is sent once.
  server->clearFrames();
  tick(microphone(), kQuiet, 2);
  EXPECT_TRUE(speaking("client-1"));
  tick(microphone(), kQuiet, 6);
  EXPECT_FALSE(speaking("client-1"));
  EXPECT_EQ(setSpeakingSent(), (std::vector<bool>{false}));
  EXPECT_EQ(notifications, 0) << "speaking never notifies every screen";
}

TEST_F(VoiceSpeakingTest, AMutedUserNeverSpeaksByTheLocalMeter) {
  join();
  roster({"client-1", "client-2"});
  client->voice().toggleMute();
  tick(microphone(), kLoud, 5);
  EXPECT_FALSE(speaking("client-1"));
  EXPECT_EQ(client->state().micLevel(), 0.0);
  EXPECT_EQ(setSpeakingSent(), std::vector<bool>{}) << "nothing: false was never true";
}

TEST_F(VoiceSpeakingTest, PeersAreMeasuredOnceASecondUntilTheServerReportsOnThem) {
  join();
  roster({"client-1", "client-2", "client-3"});
  const auto remoteOf = [&](const std::string& id) {
    return std::static_pointer_cast<test::FakeMediaTrack>(connectionTo(id)->raiseTrack(media::MediaKind::Audio, {"s-" + id}).track);
  };
  const auto two = remoteOf("client-2");
  const auto three = remoteOf("client-3");
  settle();
  const auto both = [&](double meanSquare, int ticks) {
    for (int i = 0; i < ticks; ++i) {
      for (const auto& track : {two, three}) {
        track->energy.total += meanSquare * 0.09;
        track->energy.seconds += 0.09;
      }
      tick(microphone(), kQuiet);
    }
  };
  both(kLoud, 25);
  EXPECT_TRUE(speaking("client-2"));
  EXPECT_TRUE(speaking("client-3"));

  // The server's word decides from its first report on; a muted member is never lit locally.
  receive({{"type", "speaking"}, {"clientId", "client-2"}, {"userId", "u-client-2"}, {"speaking", false}});
  EXPECT_FALSE(speaking("client-2"));
  receive({{"type", "roster"},
           {"users",
            {{{"id", "client-1"}, {"userId", "u-client-1"}, {"channelId", "voice-1"}},
             {{"id", "client-2"}, {"userId", "u-client-2"}, {"channelId", "voice-1"}},
             {{"id", "client-3"}, {"userId", "u-client-3"}, {"channelId", "voice-1"}, {"muted", true}}}}});
  both(kLoud, 25);
  EXPECT_FALSE(speaking("client-2")) << "still loud, but the server said no";
  EXPECT_FALSE(speaking("client-3")) << "muted";
  receive({{"type", "speaking"}, {"clientId", "client-2"}, {"userId", "u-client-2"}, {"speaking", true}, {"channelId", "voice-2"}});
  EXPECT_FALSE(speaking("client-2")) << "another channel's report";
  receive({{"type", "speaking"}, {"clientId", "client-2"}, {"userId", "u-client-2"}, {"speaking", true}});
  EXPECT_TRUE(speaking("client-2"));
  EXPECT_TRUE(speaking("u-client-2"));

  auto leaving = client->voice().leaveVoice();
  settle();
  EXPECT_TRUE(client->state().speakingClientIds().empty());
}

}  // namespace
}  // namespace quatrima
