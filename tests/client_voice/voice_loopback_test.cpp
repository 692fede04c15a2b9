// Clients on the GStreamer engine join one voice channel of the fake server, which seats them,
// sends the roster and relays "signal" as the service does; ICE gathers on 127.0.0.1 only. Each
// client's microphone is the monitor of a sound-server sink: one that a sine plays into, or one
// that stays silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app/services/client/voice/voice_mesh.h"
#include "app/services/client/voice/voice_video.h"
#include "app/services/media/gst_media_engine.h"
#include "tests/audio/pulse_session.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// The speaking threshold on the meter's scale (a report's audioLevel times 6).
constexpr double kSpeakingThreshold = 0.035;

// Counts the connections the program's engine makes.
class CountingEngine final : public media::MediaEngine {
 public:
  explicit CountingEngine(std::shared_ptr<media::MediaEngine> engine) : engine_(std::move(engine)) {}
  qtk::Future<std::shared_ptr<media::MediaStream>> openMicrophone(media::AudioCaptureRequest request) override {
    return engine_->openMicrophone(std::move(request));
  }
  qtk::Future<std::shared_ptr<media::MediaStream>> openVideo(media::VideoCaptureRequest request) override {
    return engine_->openVideo(std::move(request));
  }
  std::shared_ptr<media::PeerConnection> createPeerConnection(media::PeerConfiguration configuration) override {
    ++connections;
    return engine_->createPeerConnection(std::move(configuration));
  }
  std::shared_ptr<media::AudioRenderer> createAudioRenderer() override { return engine_->createAudioRenderer(); }
  std::shared_ptr<media::VideoRenderer> createVideoRenderer() override { return engine_->createVideoRenderer(); }
  qtk::Future<std::vector<media::VideoInputDevice>> listVideoInputs() override { return engine_->listVideoInputs(); }

  int connections = 0;

 private:
  std::shared_ptr<media::MediaEngine> engine_;
};

class VoiceLoopbackTest : public VirtualTimeClientTest {
 protected:
  struct Member {
    std::unique_ptr<QuatrimaClient> client;
    std::shared_ptr<CountingEngine> engine;
    std::string id;
  };

  void SetUp() override {
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
    // References to members stay valid while more are added.
    members_.reserve(3);
    // Each connection is welcomed under its own id "c<index>" and signed in.
    server->onOpen([](test::FakeConnection& connection) {
      connection.send(test::FakeServer::welcomeFrame({}, "c" + std::to_string(connection.index() + 1)));
    });
    // One user per connection: the member list keeps one entry per user.
    const auto signIn = [](test::FakeConnection& connection, const json&) {
      const std::string user = "u" + std::to_string(connection.index() + 1);
      connection.send(test::FakeServer::authSuccessFrame("token-a", test::FakeServer::userJson(user, user)));
    };
    server->answer("resume", signIn);
    server->answer("login", signIn);
    secrets->write("quatrima_session", "token-a");
    server->answer("joinChannel", [this](test::FakeConnection& connection, const json& frame) {
      seats_[connection.index()] = frame.value("channelId", "");
      connection.send({{"type", "channelJoined"}, {"channelId", frame["channelId"]}});
      json users = json::array();
      for (const auto& [index, channel] : seats_) {
        const std::string number = std::to_string(index + 1);
        users.push_back({{"id", "c" + number}, {"userId", "u" + number}, {"name", "u" + number}, {"channelId", channel}});
      }
      server->sendToAll({{"type", "roster"}, {"users", users}});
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
    member.engine = std::make_shared<CountingEngine>(media::makeGstMediaEngine(settings));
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

  std::vector<Member> members_;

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

}  // namespace
}  // namespace quatrima
