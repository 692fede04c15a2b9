// Friend calls between clients on the GStreamer engine: the fake server brokers the calls as the
// service does (ringing, acceptance with the initiator named, the end told to both parties) and
// relays "friendSignal"; ICE gathers on 127.0.0.1 only. Each client's microphone is the monitor
// of a sound-server sink a sine plays into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app/services/client/voice/voice_mesh.h"
#include "app/services/media/gst_media_engine.h"
#include "tests/audio/pulse_session.h"
#include "tests/client/client_fixture.h"
#include "tests/client_voice/loopback_sign_in.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// The speaking threshold on the meter's scale (a report's audioLevel times 6).
constexpr double kHeard = 0.035;

class FriendCallLoopbackTest : public VirtualTimeClientTest {
 protected:
  struct Party {
    std::unique_ptr<QuatrimaClient> client;
    std::shared_ptr<media::MediaEngine> engine;
    std::string id;    // the connection id "c<n>"
    std::string user;  // the account "u<n>"
  };

  static json userOf(std::size_t index) {
    const std::string number = std::to_string(index + 1);
    return {{"id", "c" + number}, {"userId", "u" + number}, {"name", "Kullanıcı " + number}};
  }
  static std::size_t indexOf(const std::string& id) { return id.size() < 2 ? 99 : std::stoul(id.substr(1)) - 1; }

  void SetUp() override {
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
    parties_.reserve(3);
    test::signEachConnectionInAsItsOwnUser(*server);
    secrets->write("quatrima_session", "token-a");

    server->answer("friendCall", [this](test::FakeConnection& caller, const json& frame) {
      const std::size_t target = indexOf("c" + frame.value("targetUserId", "").substr(1));
      if (target >= server->connectionCount()) return;
      const std::string callId = "call-" + std::to_string(++calls_);
      callParties_[callId] = {caller.index(), target};
      caller.send({{"type", "friendCallOutgoing"}, {"callId", callId}, {"target", userOf(target)}});
      server->connection(target).send({{"type", "friendCallIncoming"}, {"callId", callId}, {"from", userOf(caller.index())}});
    });
    server->answer("friendCallAccept", [this](test::FakeConnection&, const json& frame) {
      const std::string callId = frame.value("callId", "");
      const auto found = callParties_.find(callId);
      if (found == callParties_.end()) return;
      const auto [caller, callee] = found->second;
      // The callee hears of it first, with signals of the wrong call and from a stranger that it
      // must not apply, and one of this call's that arrives before its connection exists.
      auto& to = server->connection(callee);
      to.send({{"type", "friendCallAccepted"}, {"callId", callId}, {"peer", userOf(caller)}, {"initiator", false}});
      if (strayBeforeAnswer) {
        const json junkOffer = {{"description", {{"type", "offer"}, {"sdp", "v=0 not a description"}}}};
        to.send({{"type", "friendSignal"}, {"callId", "call-other"}, {"from", userOf(caller)["id"]}, {"data", junkOffer}});
        to.send({{"type", "friendSignal"}, {"callId", callId}, {"from", "c9"}, {"data", junkOffer}});
        to.send({{"type", "friendSignal"}, {"callId", callId}, {"from", userOf(caller)["id"]},
                 {"data", {{"micState", {{"muted", true}}}}}});
      }
      server->connection(caller).send(
          {{"type", "friendCallAccepted"}, {"callId", callId}, {"peer", userOf(callee)}, {"initiator", true}});
    });
    server->answer("friendSignal", [this](test::FakeConnection& sender, const json& frame) {
      const std::size_t target = indexOf(frame.value("target", ""));
      if (target >= server->connectionCount()) return;
      server->connection(target).send({{"type", "friendSignal"},
                                       {"callId", frame["callId"]},
                                       {"from", "c" + std::to_string(sender.index() + 1)},
                                       {"data", frame["data"]}});
    });
    server->answer("friendCallEnd", [this](test::FakeConnection&, const json& frame) {
      const std::string callId = frame.value("callId", "");
      const auto found = callParties_.find(callId);
      if (found == callParties_.end()) return;
      // Both parties hear of the end, the one who ended it too.
      for (const std::size_t index : {found->second.first, found->second.second}) {
        server->connection(index).send({{"type", "friendCallEnded"}, {"callId", callId}});
      }
      callParties_.erase(found);
    });
  }

  void TearDown() override {
    for (Party& party : parties_) party.client.reset();
    test::pumpFor(200ms, time.get());
  }

  Party& addParty(const std::string& sink) {
    Party party;
    media::MediaEngineSettings settings;
    settings.loopbackIceOnly = true;
    party.engine = media::makeGstMediaEngine(settings);
    QuatrimaClientConfig configuration = config();
    configuration.mediaEngine = party.engine;
    party.client = std::make_unique<QuatrimaClient>(std::move(configuration));
    party.client->connect();
    EXPECT_TRUE(pumpUntil([&] { return party.client->state().user().has_value(); }, 10s)) << "waited for the sign-in";
    party.id = party.client->state().clientId().value_or("");
    party.user = "u" + party.id.substr(1);
    QuatrimaStateChanges settingsOf;
    settingsOf.inputDeviceId = sink + ".monitor";
    // A steady tone is what a noise suppressor learns to take out.
    settingsOf.noiseEngine = "off";
    settingsOf.autoNormalize = false;
    Access::update(*party.client, settingsOf);
    parties_.push_back(std::move(party));
    return parties_.back();
  }

  FriendCallSession& call(Party& party) { return Access::voiceMesh(*party.client)->friendCall(); }

  // `caller` calls `callee`, who accepts once it rings; waits until both are connected.
  void callAndAccept(Party& caller, Party& callee) {
    caller.client->voice().startFriendCall(callee.user);
    ASSERT_TRUE(pumpUntil([&] { return callee.client->state().incomingCallId().has_value(); }, 10s)) << "waited for the ringing";
    EXPECT_EQ(caller.client->state().callStatus(), "Aranıyor…");
    callee.client->voice().acceptFriendCall();
    ASSERT_TRUE(pumpUntil([&] { return caller.client->state().callConnected() && callee.client->state().callConnected(); }, 20s))
        << "waited for the call to connect: " << caller.client->state().callStatus() << " / "
        << callee.client->state().callStatus() << "; " << diagnostics();
  }

  // Two parties on silent microphones in a call whose callee has started the test camera through
  // the video module; waits until the caller has its renderer. The returned pair is {caller,
  // callee}.
  std::pair<Party*, Party*> callWithCalleeCamera(const test::TestSink& silence) {
    ::setenv("QUATRIMA_TEST_CAMERAS", "ball:Test Kamerası", 1);
    Party& caller = addParty(silence.name());
    Party& callee = addParty(silence.name());
    callAndAccept(caller, callee);
    auto starting = callee.client->voice().video().startCamera();
    EXPECT_TRUE(pumpUntil([&] { return starting.isReady(); }, 10s)) << "waited for the camera to start";
    EXPECT_TRUE(callee.client->state().cameraEnabled()) << callee.client->state().status();
    EXPECT_TRUE(pumpUntil([&] { return call(caller).peer() && call(caller).peer()->cameraRenderer; }, 20s))
        << "waited for the camera at the caller; " << diagnostics();
    return {&caller, &callee};
  }

  std::string diagnostics() {
    std::string text;
    for (const auto& event : log.recentEvents()) {
      if (event.category == "friend-call" || event.category == "webrtc") text += event.message + " " + event.details.dump() + "; ";
    }
    return text;
  }

  // The loudest voice `listener` receives over its call within `realTime`.
  double loudestVoice(Party& listener, std::chrono::milliseconds realTime) {
    double loudest = 0;
    const auto deadline = std::chrono::steady_clock::now() + realTime;
    while (std::chrono::steady_clock::now() < deadline) {
      test::pumpFor(100ms, time.get());
      const auto peer = call(listener).peer();
      if (!peer) return 0;
      const auto stats = peer->connection->getStats();
      if (!test::pumpUntil([&] { return stats.isReady(); }, time.get(), 5s) || stats.hasError()) return 0;
      for (const media::StatsReport& report : stats.get()) {
        if (report.type == "inbound-rtp" && report.values.value("kind", "") == "audio" && report.values.contains("audioLevel")) {
          loudest = std::max(loudest, report.values["audioLevel"].get<double>() * 6);
        }
      }
    }
    return loudest;
  }

  std::shared_ptr<media::MediaStream> testPattern(Party& party) {
    media::VideoCaptureRequest request;
    request.kind = media::VideoSourceKind::TestPattern;
    request.width = 320;
    request.height = 240;
    request.framesPerSecond = 15;
    auto opening = party.engine->openVideo(request);
    EXPECT_TRUE(pumpUntil([&] { return opening.isReady(); }, 10s)) << "waited for the test pattern";
    return opening.hasError() ? nullptr : opening.get();
  }

  bool strayBeforeAnswer = false;
  std::vector<Party> parties_;

 private:
  int calls_ = 0;
  std::map<std::string, std::pair<std::size_t, std::size_t>> callParties_;
};

TEST_F(FriendCallLoopbackTest, ACallRingsConnectsCarriesVoiceAndVideoBothWaysAndEndsClean) {
  const test::TestSink callerSink("quatrima_call_a", true);
  const test::TestSink calleeSink("quatrima_call_b", true);
  ASSERT_TRUE(callerSink.loaded() && calleeSink.loaded());
  const int capturesBefore = test::streamsOfThisProcess("source-outputs");
  strayBeforeAnswer = true;
  Party& caller = addParty(callerSink.name());
  Party& callee = addParty(calleeSink.name());
  callAndAccept(caller, callee);
  EXPECT_EQ(caller.client->state().activeCallPeer()->id, callee.id);
  EXPECT_EQ(callee.client->state().activeCallPeer()->id, caller.id);
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), capturesBefore + 2) << "one microphone each";
  EXPECT_GT(loudestVoice(callee, 3s), kHeard) << "the callee hears the caller";
  EXPECT_GT(loudestVoice(caller, 3s), kHeard) << "the caller hears the callee";
  // Each side's meter (every 90 ms of the test's time) hears its own tone and tells the other
  // that it speaks.
  for (int tick = 0; tick < 40; ++tick) {
    if (caller.client->state().callPeerSpeaking() && callee.client->state().callPeerSpeaking()) break;
    test::pumpFor(90ms, time.get());
    time->advance(90ms);
  }
  EXPECT_TRUE(caller.client->state().callPeerSpeaking() && callee.client->state().callPeerSpeaking())
      << "the speaking reports: caller " << caller.client->state().callPeerSpeaking() << ", callee "
      << callee.client->state().callPeerSpeaking();
  EXPECT_GT(caller.client->state().micLevel(), 0.0);
  // The stray signals were never applied: nothing failed, and the early report was replaced by
  // the caller's own once its session ran.
  EXPECT_EQ(diagnostics().find("uygulanamadı"), std::string::npos) << diagnostics();
  EXPECT_FALSE(callee.client->state().callPeerMuted());

  // The callee adds a camera during the call; it reaches the other side as a camera.
  const auto camera = testPattern(callee);
  ASSERT_NE(camera, nullptr);
  call(callee).addCamera(camera);
  auto renegotiating = call(callee).renegotiate();
  ASSERT_TRUE(pumpUntil([&] { return call(caller).peer() && call(caller).peer()->camera; }, 20s))
      << "waited for the camera at the caller; " << diagnostics();
  EXPECT_EQ(call(caller).peer()->camera->id(), camera->id());
  EXPECT_FALSE(call(caller).peer()->screen) << "announced as a camera, never taken for a screen";
  EXPECT_TRUE(caller.client->state().callConnected());

  // Ending while muted and deafened resets both and frees both microphones.
  Access::update(*caller.client, {.muted = true, .deafened = true});
  auto ending = caller.client->voice().endFriendCall();
  ASSERT_TRUE(pumpUntil([&] { return !caller.client->state().inFriendCall() && !callee.client->state().inFriendCall(); }, 10s))
      << "waited for both ends";
  EXPECT_FALSE(caller.client->state().muted());
  EXPECT_FALSE(caller.client->state().deafened());
  EXPECT_EQ(callee.client->state().status(), "Özel görüşme sona erdi.");
  EXPECT_TRUE(pumpUntil([&] { return test::streamsOfThisProcess("source-outputs") == capturesBefore; }, 5s))
      << "both microphones released";
  camera->stop();
}

// The user's path: a camera started through the video module during a call reaches the peer's
// renderer, and a stopped camera leaves it.
TEST_F(FriendCallLoopbackTest, TheCameraStartedDuringACallDrawsOnThePeersRenderer) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  const test::TestSink silence("quatrima_call_silence", false);
  ASSERT_TRUE(silence.loaded());
  const auto [callerParty, calleeParty] = callWithCalleeCamera(silence);
  Party& caller = *callerParty;
  Party& callee = *calleeParty;
  ASSERT_TRUE(call(caller).peer() && call(caller).peer()->cameraRenderer);
  const auto camera = call(caller).peer()->cameraRenderer;
  EXPECT_TRUE(pumpUntil([&] { return camera->framesRendered() >= 5; }, 15s)) << "camera frames: " << camera->framesRendered();
  EXPECT_FALSE(call(caller).peer()->screenRenderer) << "the camera was taken for a screen";

  auto stopping = callee.client->voice().video().stopCamera();
  ASSERT_TRUE(pumpUntil([&] { return stopping.isReady(); }, 10s)) << "waited for the camera to stop";
  EXPECT_TRUE(pumpUntil([&] { return !call(caller).peer()->cameraRenderer; }, 10s)) << "the stopped camera stayed";

  auto ending = caller.client->voice().endFriendCall();
  ASSERT_TRUE(pumpUntil([&] { return !caller.client->state().inFriendCall(); }, 10s)) << "waited for the end";
  ::unsetenv("QUATRIMA_TEST_CAMERAS");
}

// The caller shares a screen after the callee's camera: the caller's offer then carries the
// camera's line it only receives, which its webrtcbin once refused to offer again ("Could not
// reuse transceiver"), so the screen never left.
TEST_F(FriendCallLoopbackTest, AScreenSharedAfterThePeersCameraReachesThePeer) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  const test::TestSink silence("quatrima_call_silence", false);
  ASSERT_TRUE(silence.loaded());
  const auto [callerParty, calleeParty] = callWithCalleeCamera(silence);
  Party& caller = *callerParty;
  Party& callee = *calleeParty;
  ASSERT_TRUE(call(caller).peer() && call(caller).peer()->cameraRenderer);

  auto sharing = caller.client->voice().video().startScreenShare("performance", "", "");
  ASSERT_TRUE(pumpUntil([&] { return sharing.isReady(); }, 10s)) << "waited for the share to start";
  ASSERT_TRUE(caller.client->state().screenSharing()) << caller.client->state().status();
  ASSERT_TRUE(pumpUntil([&] { return call(callee).peer() && call(callee).peer()->screenRenderer; }, 20s))
      << "waited for the screen at the callee; " << diagnostics();
  const auto screen = call(callee).peer()->screenRenderer;
  EXPECT_TRUE(pumpUntil([&] { return screen->framesRendered() >= 3; }, 15s)) << "screen frames: " << screen->framesRendered();

  // Ending the call ends the share too: nothing keeps capturing for a call that is over.
  auto ending = caller.client->voice().endFriendCall();
  ASSERT_TRUE(pumpUntil([&] { return !caller.client->state().inFriendCall(); }, 10s)) << "waited for the end";
  EXPECT_FALSE(caller.client->state().screenSharing());
  EXPECT_EQ(caller.client->voice().video().localScreenRenderer(), nullptr) << "the screen capture outlived the call";
  ::unsetenv("QUATRIMA_TEST_CAMERAS");
}

TEST_F(FriendCallLoopbackTest, ASecondCallEndsTheFirstForItsPeerAndSurvivesTheFirstCallsEnd) {
  const test::TestSink tone("quatrima_call_tone", true);
  ASSERT_TRUE(tone.loaded());
  Party& a = addParty(tone.name());
  Party& b = addParty(tone.name());
  Party& c = addParty(tone.name());
  callAndAccept(b, a);
  const std::string first = *a.client->state().activeCallId();

  // c calls a during the call; a accepts: the first call ends for b on the server's word, and
  // the server's end of the first call, which reaches a too, leaves the second running.
  c.client->voice().startFriendCall(a.user);
  ASSERT_TRUE(pumpUntil([&] { return a.client->state().incomingCallId().has_value(); }, 10s)) << "waited for the second ring";
  EXPECT_EQ(a.client->state().activeCallId(), first) << "a second ring leaves the call running";
  a.client->voice().acceptFriendCall();
  ASSERT_TRUE(pumpUntil([&] { return !b.client->state().inFriendCall(); }, 10s)) << "waited for b's call to end";
  ASSERT_TRUE(pumpUntil([&] { return a.client->state().callConnected() && c.client->state().callConnected(); }, 20s))
      << "waited for the second call to connect; " << diagnostics();
  test::pumpFor(300ms, time.get());
  EXPECT_NE(a.client->state().activeCallId(), first);
  EXPECT_EQ(a.client->state().activeCallPeer()->id, c.id);
  EXPECT_GT(loudestVoice(c, 2s), kHeard) << "c hears a on the second call";
}

}  // namespace
}  // namespace quatrima
