// Clients on the GStreamer engine join one voice channel of the fake server, which seats them,
// sends the roster and relays "signal" as the service does; ICE gathers on 127.0.0.1 only. Each
// client's microphone is the monitor of a sound-server sink: one that a sine plays into, or one
// that stays silent.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <map>

#include "app/services/client/settings/settings_module.h"
#include "app/services/client/voice/voice_mesh.h"
#include "app/services/client/voice/voice_video.h"
#include "app/services/client/voice/voice_routing.h"
#include "app/services/media/gst_media_engine.h"
#include "tests/audio/pulse_session.h"
#include "tests/client/client_fixture.h"
#include "tests/client_voice/loopback_sign_in.h"
#include "tests/support/cuttable_media_engine.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// The speaking threshold on the meter's scale (a report's audioLevel times 6).
constexpr double kSpeakingThreshold = 0.035;

// Records a sink's monitor as 16-bit mono at 48 kHz; `rmsDb` is the RMS of what arrived since
// the last `reset`, in dBFS (−120 for digital silence).
class OutputMeter {
 public:
  explicit OutputMeter(const std::string& monitor) {
    pipeline_ = gst_parse_launch(("pulsesrc device=" + monitor +
                                  " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=48000"
                                  " ! appsink name=out sync=false max-buffers=400 drop=true")
                                     .c_str(),
                                 nullptr);
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~OutputMeter() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(sink_);
    gst_object_unref(pipeline_);
  }
  void drain() {
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0)) {
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        for (std::size_t i = 0; i < map.size / 2; ++i) {
          const double value = samples[i] / 32768.0;
          squares_ += value * value;
        }
        count_ += map.size / 2;
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
  }
  void reset() {
    drain();
    squares_ = 0;
    count_ = 0;
  }
  double rmsDb() {
    drain();
    if (count_ == 0 || squares_ <= 0) return -120;
    return 10 * std::log10(squares_ / static_cast<double>(count_));
  }
  std::size_t samples() const { return count_; }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  double squares_ = 0;
  std::size_t count_ = 0;
};

class VoiceLoopbackTest : public VirtualTimeClientTest {
 protected:
  struct Member {
    std::unique_ptr<QuatrimaClient> client;
    std::shared_ptr<test::CuttableMediaEngine> engine;
    std::string id;
  };

  void SetUp() override {
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
    // References to members stay valid while more are added.
    members_.reserve(3);
    test::signEachConnectionInAsItsOwnUser(*server);
    secrets->write("quatrima_session", "token-a");
    server->answer("joinChannel", [this](test::FakeConnection& connection, const json& frame) {
      seats_[connection.index()] = frame.value("channelId", "");
      connection.send({{"type", "channelJoined"}, {"channelId", frame["channelId"]}});
      json users = json::array();
      for (const auto& [index, channel] : seats_) {
        const std::string number = std::to_string(index + 1);
        users.push_back({{"id", "c" + number}, {"userId", "u" + number}, {"name", "u" + number}, {"channelId", channel}});
      }
      json roster = {{"type", "roster"}, {"users", users}};
      if (!tournamentRoles_.empty()) {
        json members = json::array();
        for (const auto& [id, role] : tournamentRoles_) {
          members.push_back({{"id", id}, {"userId", "u" + id.substr(1)}, {"channelId", "voice-1"}, {"tournamentRole", role}});
        }
        roster["tournamentMembers"] = members;
      }
      server->sendToAll(roster);
    });
    server->answer("signal", [this](test::FakeConnection& connection, const json& frame) {
      const std::string target = frame.value("target", "");
      if (target.size() < 2) return;
      const std::size_t index = std::stoul(target.substr(1)) - 1;
      if (index >= server->connectionCount()) return;
      server->connection(index).send(
          {{"type", "signal"}, {"from", "c" + std::to_string(connection.index() + 1)}, {"data", frame["data"]}});
    });
  }

  void TearDown() override {
    for (Member& member : members_) member.client.reset();
    test::pumpFor(200ms, time.get());
  }

  // A signed-in client in room "ROOM1" whose microphone is the monitor of `sink`.
  Member& addMember(const std::string& sink) {
    Member member;
    media::MediaEngineSettings settings;
    settings.loopbackIceOnly = true;
    member.engine = std::make_shared<test::CuttableMediaEngine>(media::makeGstMediaEngine(settings));
    QuatrimaClientConfig configuration = config();
    configuration.mediaEngine = member.engine;
    member.client = std::make_unique<QuatrimaClient>(std::move(configuration));
    member.client->connect();
    EXPECT_TRUE(pumpUntil([&] { return member.client->state().user().has_value(); }, 10s)) << "waited for the sign-in";
    member.id = member.client->state().clientId().value_or("");
    QuatrimaStateChanges room;
    room.currentRoomId = "ROOM1";
    room.homeVisible = false;
    room.inputDeviceId = sink + ".monitor";
    // A steady tone is what a noise suppressor learns to take out.
    room.noiseEngine = "off";
    room.autoNormalize = false;
    Access::update(*member.client, room);
    members_.push_back(std::move(member));
    return members_.back();
  }

  void joinAll() {
    for (Member& member : members_) {
      auto joining = member.client->voice().joinVoice("voice-1");
      (void)joining;
      ASSERT_TRUE(pumpUntil([&] { return member.client->state().voiceChannelId() == "voice-1"; }, 10s))
          << "waited for " << member.id << " to be seated; voice: "
          << voiceStatusText(member.client->state().voiceStatus()) << ", status: " << member.client->state().status()
          << ", channel: " << member.client->state().voiceChannelId().value_or("none");
    }
  }

  // Every member holds a connected peer for every other member.
  // Three members on one sink, connected to each other, the first sharing its screen.
  void connectThreeWithTheFirstSharingItsScreen(const std::string& sinkName) {
    for (int i = 0; i < 3; ++i) addMember(sinkName);
    joinAll();
    ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 30s)) << "waited for the mesh to connect: " << meshStates();
    auto sharing = members_[0].client->voice().video().startScreenShare("performance", "", "");
    ASSERT_TRUE(pumpUntil([&] { return sharing.isReady(); }, 10s)) << "waited for the screen share to start";
    ASSERT_TRUE(members_[0].client->state().screenSharing()) << members_[0].client->state().status();
  }

  bool allConnected() {
    for (Member& member : members_) {
      VoiceMesh& mesh = *Access::voiceMesh(*member.client);
      if (mesh.connectedPeerIds().size() != members_.size() - 1) return false;
    }
    return true;
  }

  // Where each member's connections stand, for a failure message.
  std::string meshStates() {
    std::string text = std::to_string(server->countOfType("signal")) + " signals relayed;";
    for (Member& member : members_) {
      text += " " + member.id + ":";
      for (const auto& [id, peer] : Access::voiceMesh(*member.client)->peers()) {
        text += " " + id + "=" + media::stateName(peer->connection->signalingState()) + "/" +
                media::stateName(peer->connection->connectionState());
      }
      for (const auto& [id, count] : Access::voiceMesh(*member.client)->heldSignalCounts()) {
        text += " held " + id + "=" + std::to_string(count);
      }
      text += " users " + std::to_string(member.client->state().users().size());
    }
    for (const auto& event : log.recentEvents()) {
      if (event.category == "voice") text += "; " + event.message + " " + event.details.dump();
    }
    return text;
  }

  // The loudest level `listener` receives from `speaker` over `realTime`.
  double loudestFrom(Member& listener, const std::string& speaker, std::chrono::milliseconds realTime) {
    double loudest = 0;
    const auto deadline = std::chrono::steady_clock::now() + realTime;
    while (std::chrono::steady_clock::now() < deadline) {
      test::pumpFor(100ms, time.get());
      const auto& peers = Access::voiceMesh(*listener.client)->peers();
      const auto found = peers.find(speaker);
      if (found == peers.end()) return 0;
      const auto stats = found->second->connection->getStats();
      if (!test::pumpUntil([&] { return stats.isReady(); }, time.get(), 5s) || stats.hasError()) return 0;
      for (const media::StatsReport& report : stats.get()) {
        if (report.type == "inbound-rtp" && report.values.value("kind", "") == "audio" && report.values.contains("audioLevel")) {
          loudest = std::max(loudest, report.values["audioLevel"].get<double>() * 6);
        }
      }
    }
    return loudest;
  }

  // Moves virtual time on in meter ticks of 90 ms while the media flows for as long in real
  // time; `each` runs after every tick.
  void runTicks(int ticks, const std::function<void(int)>& each = {}) {
    for (int i = 0; i < ticks; ++i) {
      test::pumpFor(90ms, time.get());
      time->advance(90ms);
      if (each) each(i);
    }
  }

  // The frames of `type` the member's connection sent.
  std::vector<json> sentBy(const Member& member, const std::string& type) {
    std::vector<json> frames;
    const std::size_t index = std::stoul(member.id.substr(1)) - 1;
    for (const auto& frame : server->frames()) {
      if (frame.connection == index && frame.type() == type) frames.push_back(frame.json);
    }
    return frames;
  }

  bool speaks(Member& member, const std::string& id) { return member.client->state().speakingClientIds().contains(id); }

  // The bytes of `kind` ("audio" or "video") `listener` has received from `senderId` so far; -1
  // without a connection to it or its figures.
  double bytesFrom(Member& listener, const std::string& senderId, const std::string& kind) {
    const auto& peers = Access::voiceMesh(*listener.client)->peers();
    const auto found = peers.find(senderId);
    if (found == peers.end()) return -1;
    const auto stats = found->second->connection->getStats();
    if (!test::pumpUntil([&] { return stats.isReady(); }, time.get(), 5s) || stats.hasError()) return -1;
    double bytes = 0;
    for (const media::StatsReport& report : stats.get()) {
      if (report.type == "inbound-rtp" && report.values.value("kind", "") == kind) {
        bytes += report.values.value("bytesReceived", 0.0);
      }
    }
    return bytes;
  }

  // What each listener receives of `kind` from `senderId` over `realTime`, by listener id.
  std::map<std::string, double> bytesReceivedOver(const std::string& senderId, const std::string& kind,
                                                  std::chrono::milliseconds realTime) {
    std::map<std::string, double> before;
    for (Member& member : members_) {
      if (member.id != senderId) before[member.id] = bytesFrom(member, senderId, kind);
    }
    test::pumpFor(realTime, time.get());
    std::map<std::string, double> got;
    for (Member& member : members_) {
      if (member.id != senderId) got[member.id] = bytesFrom(member, senderId, kind) - before[member.id];
    }
    return got;
  }

  std::vector<Member> members_;
  // Connection id to tournament role; when set, every roster carries them.
  std::map<std::string, std::string> tournamentRoles_;

 private:
  std::map<std::size_t, std::string> seats_;
};

TEST_F(VoiceLoopbackTest, TwoClientsHearEachOthersToneAndNoSoundFromSilence) {
  const test::TestSink toneSink("quatrima_voice_tone", true);
  const test::TestSink silentSink("quatrima_voice_silence", false);
  ASSERT_TRUE(toneSink.loaded() && silentSink.loaded());
  const std::string tone = toneSink.name();
  const std::string silence = silentSink.name();

  Member& speaker = addMember(tone);
  Member& quiet = addMember(silence);
  const std::string speakerId = speaker.id;
  const std::string quietId = quiet.id;
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 20s)) << "waited for both to connect: " << meshStates();
  EXPECT_GT(loudestFrom(members_[1], speakerId, 3s), kSpeakingThreshold) << "the tone is heard";
  EXPECT_LT(loudestFrom(members_[0], quietId, 2s), 0.01) << "silence stays near silent";
}

TEST_F(VoiceLoopbackTest, ThreeClientsMakeThreeConnectionsAndEachHearsTheOthers) {
  const test::TestSink toneSink("quatrima_voice_tone", true);
  ASSERT_TRUE(toneSink.loaded());
  const std::string tone = toneSink.name();

  for (int i = 0; i < 3; ++i) addMember(tone);
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 30s)) << "waited for the mesh to connect: " << meshStates();
  int connections = 0;
  for (Member& member : members_) connections += member.engine->connections;
  EXPECT_EQ(connections, 6) << "two ends of each of three connections, none made twice";
  for (std::size_t listener = 0; listener < members_.size(); ++listener) {
    for (std::size_t speaker = 0; speaker < members_.size(); ++speaker) {
      if (speaker == listener) continue;
      EXPECT_GT(loudestFrom(members_[listener], members_[speaker].id, 2s), kSpeakingThreshold)
          << members_[listener].id << " hears " << members_[speaker].id;
    }
  }
}

// Video between two real engines: nothing before the camera starts, then the test camera and
// the test X screen reach the other client's renderers, and a stopped camera goes away there.
TEST_F(VoiceLoopbackTest, TheCameraAndTheScreenReachTheOtherClientsRenderersOnlyOnceStarted) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  ::setenv("QUATRIMA_TEST_CAMERAS", "ball:Test Kamerası", 1);
  const test::TestSink silentSink("quatrima_voice_silence", false);
  ASSERT_TRUE(silentSink.loaded());
  Member& sender = addMember(silentSink.name());
  addMember(silentSink.name());
  const std::string senderId = sender.id;
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 20s)) << "waited for both to connect: " << meshStates();
  VoiceVideo& from = members_[0].client->voice().video();
  VoiceVideo& to = members_[1].client->voice().video();
  test::pumpFor(1s, time.get());
  EXPECT_TRUE(to.remoteCameraRenderers().empty() && to.remoteScreenRenderers().empty()) << "video before any started";

  auto starting = from.startCamera();
  ASSERT_TRUE(pumpUntil([&] { return starting.isReady(); }, 10s));
  ASSERT_TRUE(members_[0].client->state().cameraEnabled()) << members_[0].client->state().status();
  ASSERT_TRUE(pumpUntil([&] { return to.remoteCameraRenderers().count(senderId) == 1; }, 15s)) << "no camera arrived";
  const auto camera = to.remoteCameraRenderers().at(senderId);
  EXPECT_TRUE(pumpUntil([&] { return camera->framesRendered() >= 5; }, 15s))
      << "camera frames rendered: " << camera->framesRendered();
  EXPECT_TRUE(to.remoteScreenRenderers().empty()) << "the camera was taken for a screen";

  auto sharing = from.startScreenShare("performance", "", "");
  ASSERT_TRUE(pumpUntil([&] { return sharing.isReady(); }, 10s));
  ASSERT_TRUE(members_[0].client->state().screenSharing()) << members_[0].client->state().status();
  ASSERT_TRUE(pumpUntil([&] { return to.remoteScreenRenderers().count(senderId) == 1; }, 15s)) << "no screen arrived";
  const auto screen = to.remoteScreenRenderers().at(senderId);
  EXPECT_TRUE(pumpUntil([&] { return screen->framesRendered() >= 3; }, 15s))
      << "screen frames rendered: " << screen->framesRendered();

  auto stopping = from.stopCamera();
  ASSERT_TRUE(pumpUntil([&] { return stopping.isReady(); }, 10s));
  EXPECT_TRUE(pumpUntil([&] { return to.remoteCameraRenderers().empty(); }, 10s)) << "the stopped camera stayed";
  EXPECT_EQ(to.remoteScreenRenderers().count(senderId), 1u) << "the screen went with the camera";
  ::unsetenv("QUATRIMA_TEST_CAMERAS");
}

// Video from each side in turn: the second sender's offer carries the line it has only received
// so far, which its webrtcbin once refused to offer again, so that camera never left.
TEST_F(VoiceLoopbackTest, ACameraStartedAfterThePeersCameraReachesThePeer) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  ::setenv("QUATRIMA_TEST_CAMERAS", "ball:Test Kamerası", 1);
  const test::TestSink silentSink("quatrima_voice_silence", false);
  ASSERT_TRUE(silentSink.loaded());
  const std::string firstId = addMember(silentSink.name()).id;
  const std::string secondId = addMember(silentSink.name()).id;
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 20s)) << "waited for both to connect: " << meshStates();
  VoiceVideo& first = members_[0].client->voice().video();
  VoiceVideo& second = members_[1].client->voice().video();

  auto startingFirst = first.startCamera();
  ASSERT_TRUE(pumpUntil([&] { return startingFirst.isReady(); }, 10s));
  ASSERT_TRUE(pumpUntil([&] { return second.remoteCameraRenderers().count(firstId) == 1; }, 15s)) << "no first camera";
  auto startingSecond = second.startCamera();
  ASSERT_TRUE(pumpUntil([&] { return startingSecond.isReady(); }, 10s));
  ASSERT_TRUE(members_[1].client->state().cameraEnabled()) << members_[1].client->state().status();
  ASSERT_TRUE(pumpUntil([&] { return first.remoteCameraRenderers().count(secondId) == 1; }, 15s)) << "no second camera";
  const auto camera = first.remoteCameraRenderers().at(secondId);
  EXPECT_TRUE(pumpUntil([&] { return camera->framesRendered() >= 3; }, 15s))
      << "second camera frames rendered: " << camera->framesRendered();
  EXPECT_EQ(second.remoteCameraRenderers().count(firstId), 1u) << "the first camera stayed";
  ::unsetenv("QUATRIMA_TEST_CAMERAS");
}

}  // namespace
}  // namespace quatrima

namespace quatrima {
namespace {

TEST_F(VoiceLoopbackTest, TheSpeakingSetFollowsAToneOnBothEndsAndSetSpeakingRepeatsEvery750ms) {
  const test::TestSink toneSink("quatrima_voice_tone", true);
  const test::TestSink silentSink("quatrima_voice_silence", false);
  ASSERT_TRUE(toneSink.loaded() && silentSink.loaded());
  Member& speaker = addMember(toneSink.name());
  Member& listener = addMember(silentSink.name());

  // Alone in the channel nothing is sent, so the tone counts for nothing.
  auto joining = speaker.client->voice().joinVoice("voice-1");
  ASSERT_TRUE(pumpUntil([&] { return speaker.client->state().voiceChannelId() == "voice-1"; }, 10s));
  runTicks(15);
  EXPECT_EQ(speaker.client->state().micLevel(), 0.0);
  EXPECT_TRUE(speaker.client->state().speakingClientIds().empty());
  EXPECT_TRUE(sentBy(speaker, "setSpeaking").empty());

  auto listening = listener.client->voice().joinVoice("voice-1");
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 20s)) << "waited for both to connect: " << meshStates();
  // The tick at which each "setSpeaking" true of the speaker reached the server.
  std::vector<int> sentAt;
  std::size_t seen = 0;
  double loudest = 0;
  runTicks(60, [&](int tick) {
    test::pumpFor(5ms, time.get());
    loudest = std::max(loudest, speaker.client->state().micLevel());
    const auto frames = sentBy(speaker, "setSpeaking");
    for (; seen < frames.size(); ++seen) {
      if (frames[seen]["speaking"] == true) sentAt.push_back(tick);
    }
  });
  EXPECT_TRUE(speaks(speaker, speaker.id)) << "the own ring";
  EXPECT_TRUE(speaks(speaker, "u1")) << "by the user id too";
  EXPECT_TRUE(speaks(listener, speaker.id)) << "the listener hears the tone";
  EXPECT_FALSE(speaks(listener, listener.id)) << "silence is not speech";
  EXPECT_FALSE(speaks(speaker, listener.id));
  EXPECT_GT(loudest, 0.035) << "the own level";
  ASSERT_GE(sentAt.size(), 3u) << "the speaker kept speaking";
  for (std::size_t i = 1; i < sentAt.size(); ++i) {
    // 750 ms is 8.3 ticks: the first tick after it is the 9th; a frame may reach the server one
    // tick late, never early.
    const int gap = sentAt[i] - sentAt[i - 1];
    EXPECT_GE(gap, 8) << "resent before 750 ms";
    EXPECT_LE(gap, 10) << "not resent at the first tick after 750 ms";
  }
  EXPECT_TRUE(sentBy(listener, "setSpeaking").empty()) << "the silent member never said it speaks";

  // Muting sends silence on the same connection and tells the server.
  speaker.client->voice().toggleMute();
  runTicks(25);
  const auto mic = sentBy(speaker, "setMicState");
  ASSERT_FALSE(mic.empty());
  EXPECT_EQ(mic.back()["muted"], true);
  EXPECT_EQ(mic.back()["pttIdle"], false);
  EXPECT_EQ(speaker.client->state().voiceStatus(), VoiceStatus::microphoneOff);
  EXPECT_FALSE(speaks(speaker, speaker.id));
  EXPECT_FALSE(speaks(listener, speaker.id)) << "the listener hears the silence";
  EXPECT_EQ(sentBy(speaker, "setSpeaking").back()["speaking"], false);
}

TEST_F(VoiceLoopbackTest, DeafenSilencesTheOutputAndAVolumeOf50IsSixDecibelsDown) {
  const test::TestSink toneSink("quatrima_voice_tone", true);
  const test::TestSink silentSink("quatrima_voice_silence", false);
  const test::TestSink outputSink("quatrima_voice_out", false);
  ASSERT_TRUE(toneSink.loaded() && silentSink.loaded() && outputSink.loaded());
  Member& speaker = addMember(toneSink.name());
  Member& listener = addMember(silentSink.name());
  Access::update(*listener.client, {.outputDeviceId = outputSink.name()});
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 20s)) << "waited for both to connect: " << meshStates();
  OutputMeter output(outputSink.monitor());
  const auto measure = [&] {
    test::pumpFor(1500ms, time.get());  // let the change reach the sink's monitor
    output.reset();
    test::pumpFor(2500ms, time.get());
    return output.rmsDb();
  };
  const double full = measure();
  EXPECT_GT(full, -50) << "the tone plays at the listener's output";

  listener.client->voice().toggleDeafen();
  const double deafened = measure();
  EXPECT_LT(deafened, -90) << "deafened: silence at the output (" << output.samples() << " samples)";
  EXPECT_EQ(sentBy(listener, "setDeafenedState").back()["deafened"], true);

  listener.client->voice().toggleDeafen();
  const double back = measure();
  // The received tone's level wanders by a decibel or so between windows (jitter buffer, codec).
  EXPECT_NEAR(back, full, 2.0) << "undeafened: the voice is back at its volume";
  const RoomUser* member = roomUserByClientId(listener.client->state(), speaker.id);
  ASSERT_NE(member, nullptr);
  listener.client->settings().setUserVolume(volumeKey(*member), 50);
  EXPECT_NEAR(measure() - back, -6.0, 1.0) << "a volume of 50 against 100";
  (void)speaker;
}

TEST_F(VoiceLoopbackTest, ARefereesMicrophoneReachesOnlyTheOtherReferee) {
  const test::TestSink toneSink("quatrima_voice_tone", true);
  ASSERT_TRUE(toneSink.loaded());
  tournamentRoles_ = {{"c1", "referee"}, {"c2", "A"}, {"c3", "referee"}};
  for (int i = 0; i < 3; ++i) {
    Member& member = addMember(toneSink.name());
    std::vector<ChannelInfo> channels(1);
    channels[0].id = "voice-1";
    channels[0].kind = "tournament";
    Access::update(*member.client, {.channels = ChannelInfoList(std::move(channels))});
  }
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 30s)) << "waited for the mesh to connect: " << meshStates();
  test::pumpFor(1s, time.get());
  const auto got = bytesReceivedOver("c1", "audio", 2s);
  const double playerGot = got.at("c2");
  const double refereeGot = got.at("c3");
  EXPECT_GT(refereeGot, 2000) << "the other referee hears the referee";
  EXPECT_EQ(playerGot, 0) << "the player does not";
  // And the player reaches both referees.
  EXPECT_GT(loudestFrom(members_[0], members_[1].id, 2s), kSpeakingThreshold);
  EXPECT_GT(loudestFrom(members_[2], members_[1].id, 2s), kSpeakingThreshold);
}

// The own screen reaches the voice peers the delivery rule names, counted in the video bytes
// each of two peers receives: none before the server names a viewer, then only the delivery
// peers, following the list as it moves to another peer.
TEST_F(VoiceLoopbackTest, UnderSelectiveDeliveryOnlyTheServersDeliveryPeersReceiveTheScreen) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  test::signEachConnectionInAsItsOwnUser(*server, {{"screenSubscriptions", true}, {"screenDeliveryPeers", true}});
  const test::TestSink silentSink("quatrima_voice_silence", false);
  ASSERT_TRUE(silentSink.loaded());
  ASSERT_NO_FATAL_FAILURE(connectThreeWithTheFirstSharingItsScreen(silentSink.name()));
  test::pumpFor(1s, time.get());
  EXPECT_EQ(bytesReceivedOver("c1", "video", 2s), (std::map<std::string, double>{{"c2", 0}, {"c3", 0}}))
      << "video before the server named a viewer";

  const auto deliverTo = [&](const std::string& viewer) {
    server->connection(0).send({{"type", "screenShareViewers"},
                                {"broadcasterClientId", "c1"},
                                {"viewers", json::array({{{"id", viewer}, {"name", viewer}}})},
                                {"deliveryPeerIds", json::array({viewer})}});
    const std::size_t index = std::stoul(viewer.substr(1)) - 1;
    EXPECT_TRUE(pumpUntil([&] { return members_[index].client->voice().video().remoteScreenRenderers().count("c1") == 1; }, 15s))
        << "the screen never reached " << viewer;
    test::pumpFor(1s, time.get());
  };
  deliverTo("c2");
  // The test screen stands still, so its pictures cost only a few hundred bytes a second: any
  // steady flow against none is the difference.
  auto got = bytesReceivedOver("c1", "video", 2s);
  EXPECT_GT(got.at("c2"), 200) << "the delivery peer gets the screen";
  EXPECT_EQ(got.at("c3"), 0) << "the other voice peer does not";

  deliverTo("c3");
  got = bytesReceivedOver("c1", "video", 2s);
  EXPECT_GT(got.at("c3"), 200) << "the new delivery peer gets the screen";
  EXPECT_EQ(got.at("c2"), 0) << "the former one no longer does";
}

// Without selective delivery the screen goes to every voice peer.
TEST_F(VoiceLoopbackTest, UnderTheLegacyBroadcastEveryVoicePeerReceivesTheScreen) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  const test::TestSink silentSink("quatrima_voice_silence", false);
  ASSERT_TRUE(silentSink.loaded());
  ASSERT_NO_FATAL_FAILURE(connectThreeWithTheFirstSharingItsScreen(silentSink.name()));
  for (std::size_t index : {1u, 2u}) {
    EXPECT_TRUE(pumpUntil([&] { return members_[index].client->voice().video().remoteScreenRenderers().count("c1") == 1; }, 15s))
        << "the screen never reached " << members_[index].id;
  }
  test::pumpFor(1s, time.get());
  const auto got = bytesReceivedOver("c1", "video", 2s);
  EXPECT_GT(got.at("c2"), 200);
  EXPECT_GT(got.at("c3"), 200);
}

}  // namespace
}  // namespace quatrima

namespace quatrima {
namespace {

// A live connection that dies under one side: that side says once that voice went down,
// rebuilds the connection on the real engine (it has the lower id, so it offers), the other
// side finds the new certificate in the offer and rebuilds too, and only once the new pair is
// connected does the first say that voice is back; the tone flows again.
TEST_F(VoiceLoopbackTest, ACutConnectionGivesOneDownNoticeARebuildAndTheRestoredStatusOnceConnected) {
  const test::TestSink toneSink("quatrima_voice_tone", true);
  ASSERT_TRUE(toneSink.loaded());
  Member& cutSide = addMember(toneSink.name());
  Member& other = addMember(toneSink.name());
  const std::string cutId = cutSide.id;
  const std::string otherId = other.id;
  ASSERT_LT(cutId, otherId) << "the cut side is the one that offers on the rebuilt connection";
  joinAll();
  ASSERT_TRUE(pumpUntil([&] { return allConnected(); }, 20s)) << "waited for both to connect: " << meshStates();
  ASSERT_GT(loudestFrom(members_[1], cutId, 2s), kSpeakingThreshold) << "the tone is heard before the cut";

  VoiceMesh& mesh = *Access::voiceMesh(*members_[0].client);
  const VoiceRecoveryNotice before = mesh.recoveryNotice();
  const std::shared_ptr<media::PeerConnection> cut = mesh.peers().at(otherId)->connection;
  static_cast<test::CuttablePeerConnection&>(*cut).cut();
  test::pumpFor(50ms, time.get());

  EXPECT_EQ(mesh.recoveryNotice().serial, before.serial + 1);
  EXPECT_EQ(mesh.recoveryNotice().text, "Ses bağlantısı koptu, yeniden bağlanılıyor…");
  EXPECT_FALSE(mesh.recoveryNotice().restored);
  // Every notice shown and every status until the rebuilt pair connects; "renewed" may only
  // show with the new connection connected.
  std::vector<std::string> notices;
  std::int64_t lastSerial = mesh.recoveryNotice().serial;
  bool renewedEarly = false;
  const bool reconnected = pumpUntil(
      [&] {
        const VoiceRecoveryNotice& notice = mesh.recoveryNotice();
        if (notice.serial != lastSerial) {
          lastSerial = notice.serial;
          notices.push_back(notice.text);
        }
        const auto peer = mesh.peers().find(otherId);
        const bool connected = peer != mesh.peers().end() && peer->second->connected;
        if (members_[0].client->state().voiceStatus() == VoiceStatus::renewed && !connected) renewedEarly = true;
        return allConnected() && mesh.peers().at(otherId)->connection != cut;
      },
      20s);
  ASSERT_TRUE(reconnected) << "waited for the rebuilt pair to connect: " << meshStates();
  test::pumpFor(100ms, time.get());

  EXPECT_EQ(notices, (std::vector<std::string>{"Ses bağlantısı yeniden kuruldu."})) << "one notice back, no second down";
  EXPECT_TRUE(mesh.recoveryNotice().restored);
  EXPECT_FALSE(renewedEarly) << "voice said back before the new connection connected";
  EXPECT_EQ(members_[0].client->state().voiceStatus(), VoiceStatus::renewed);
  EXPECT_EQ(members_[0].engine->connections, 2) << "the cut side rebuilt once";
  EXPECT_EQ(members_[1].engine->connections, 2) << "the other side rebuilt for the new certificate";
  EXPECT_GT(loudestFrom(members_[1], cutId, 2s), kSpeakingThreshold) << "the tone is heard again after the rebuild";
  EXPECT_GT(loudestFrom(members_[0], otherId, 2s), kSpeakingThreshold) << "and the other way";
}

}  // namespace
}  // namespace quatrima
