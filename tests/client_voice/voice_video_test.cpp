// The camera, the screen share, watching and the routing of received video, on the recording
// fake engine: what each connection gets and when, what is announced and sent, and the state.
#include "tests/client_voice/voice_fixture.h"

#include <algorithm>

#include "tests/support/media_doubles.h"

namespace quatrima {
namespace {

// There is no SetUp here because the server's capabilities decide who receives a screen share:
// each test starts its client with the ones it needs. The own id "a" sorts below its peers' ids.
class VoiceVideoTest : public VoiceTest {
 protected:
  // Signed in as "a", seated in "voice-1" with "b" and "c" connected.
  void seatWithPeers(json capabilities = json::object()) {
    ASSERT_TRUE(start("a", std::move(capabilities)));
    join();
    roster({"a", "b", "c"});
    // Connections appear some time after the roster arrives. Waiting for both lets the tests
    // dereference connectionTo("b") and connectionTo("c") directly.
    ASSERT_TRUE(pumpUntil([&] { return peerIds().size() == 2; })) << "waited for both connections";
  }

  VoiceVideo& video() { return client->voice().video(); }

  // Only completion is awaited: an error held by the future is not looked at, so tests read the
  // outcome from the state, the status line and the engine. Settling afterwards lets the signals
  // and frames that follow the operation go out before they are checked.
  void run(qtk::Future<void> future) {
    ASSERT_TRUE(pumpUntil([&] { return future.isReady(); })) << "waited for the operation";
    settle();
  }

  // The video tracks a connection sends now.
  static int videoSent(test::FakePeerConnection& connection) {
    // A video sender whose track was taken away does not count, so the result falls back to 0
    // after a stop even if the sender itself is still listed.
    int count = 0;
    for (const auto& sender : connection.senders()) {
      count += sender->kind() == media::MediaKind::Video && sender->track() ? 1 : 0;
    }
    return count;
  }

  // The signals to `target`, each as "mediaKind:<kind>:<on|off>" or "offer"/"answer"/"candidate".
  std::vector<std::string> signalKindsTo(const std::string& target) {
    // The kinds keep the order of the signals, which the tests rely on when they compare the last
    // two or three entries. A signal with neither a mediaKind nor a description adds nothing, so
    // candidates between the entries do not disturb the comparison.
    std::vector<std::string> kinds;
    for (const json& data : signalsTo(target)) {
      if (data.contains("mediaKind")) {
        kinds.push_back("mediaKind:" + data["mediaKind"]["kind"].get<std::string>() + ":" +
                        (data["mediaKind"]["active"].get<bool>() ? "on" : "off"));
      } else if (data.contains("description")) {
        kinds.push_back(data["description"]["type"].get<std::string>());
      }
    }
    return kinds;
  }
};

TEST_F(VoiceVideoTest, TheCameraReachesEveryPeerAnnouncedBeforeTheOfferAndLeavesWithItsKindOff) {
  seatWithPeers();
  EXPECT_EQ(videoSent(*connectionTo("b")), 0) << "no video before the camera starts";
  // The connection's own setup has already produced signals. The count is kept so that the check
  // for two more proves the last entries are new.
  const auto before = signalKindsTo("b").size();

  run(video().startCamera());
  // One capture serves both peers: the camera is opened once and its track is sent on each
  // connection.
  ASSERT_EQ(engine->videoRequests.size(), 1u);
  const media::VideoCaptureRequest& request = engine->videoRequests.front();
  EXPECT_EQ(request.kind, media::VideoSourceKind::Camera);
  EXPECT_EQ(request.deviceId, "") << "the default camera";
  EXPECT_EQ(std::make_tuple(request.width, request.height, request.framesPerSecond), std::make_tuple(1280, 720, 30));
  for (const std::string peer : {"b", "c"}) {
    SCOPED_TRACE(peer);
    EXPECT_EQ(videoSent(*connectionTo(peer)), 1);
    const auto kinds = signalKindsTo(peer);
    ASSERT_GE(kinds.size(), before + 2);
    // The kind travels before the offer that carries the track.
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()),
              (std::vector<std::string>{"mediaKind:camera:on", "offer"}));
  }
  EXPECT_TRUE(client->state().cameraEnabled());
  EXPECT_EQ(client->state().status(), "Kamera açıldı.");
  ASSERT_TRUE(video().localCameraRenderer());
  EXPECT_EQ(video().localCameraRenderer()->source(), video().localCameraStream());
  EXPECT_TRUE(server->framesOfType("setScreenSharingState").empty()) << "the server never hears of the camera";

  run(video().stopCamera());
  for (const std::string peer : {"b", "c"}) {
    EXPECT_EQ(videoSent(*connectionTo(peer)), 0) << peer;
    const auto kinds = signalKindsTo(peer);
    // Stopping follows the same order as starting: first the kind goes off, then an offer without
    // the track.
    EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()),
              (std::vector<std::string>{"mediaKind:camera:off", "offer"}));
  }
  EXPECT_FALSE(client->state().cameraEnabled());
  EXPECT_EQ(client->state().status(), "Kamera kapatıldı.");
  EXPECT_EQ(engine->liveVideoTracks(), 0) << "the camera was not released";
  EXPECT_TRUE(engine->videoRenderers.front()->disposed);
}

TEST_F(VoiceVideoTest, AStopWhileTheCameraOpensLeavesItOffAndReleasesWhatTheStartOpened) {
  seatWithPeers();
  // While this is set an opening camera stays pending until releaseVideoOpen, which lets the stop
  // run in the middle of the start.
  engine->holdVideoOpens = true;
  auto starting = video().startCamera("/dev/video2");
  settle();
  EXPECT_EQ(client->state().status(), "Kamera hazırlanıyor…");
  // The stop must complete while the opening is still held; if it waited for the start, this would
  // time out.
  run(video().stopCamera());
  // Only now does the start get its track, after the stop has already run. It has to notice that,
  // release the track and neither send it nor set the camera state.
  engine->releaseVideoOpen();
  run(starting);
  EXPECT_FALSE(client->state().cameraEnabled());
  EXPECT_NE(client->state().status(), "Kamera açıldı.");
  EXPECT_EQ(engine->liveVideoTracks(), 0);
  EXPECT_EQ(videoSent(*connectionTo("b")), 0);
  EXPECT_FALSE(video().localCameraStream());
  // A press while the camera opens is dropped, and a later start works.
  engine->holdVideoOpens = false;
  run(video().startCamera());
  EXPECT_TRUE(client->state().cameraEnabled());
}

TEST_F(VoiceVideoTest, CameraAndScreenAreRefusedOutsideVoiceAndFailuresEndOnTheStatusLine) {
  ASSERT_TRUE(start("a"));
  run(video().startCamera());
  EXPECT_EQ(client->state().status(), "Kamerayı açmak için önce bir ses kanalına veya özel görüşmeye katıl.");
  // The second argument is empty, so there is a single capture, of the source named in the third.
  run(video().startScreenShare("balanced", "", "monitor:0,0,1280x800"));
  EXPECT_EQ(client->state().status(), "Ekran paylaşımı için önce bir ses kanalına veya özel görüşmeye katıl.");
  // The refusal comes before the engine is asked, so no device is touched.
  EXPECT_TRUE(engine->videoRequests.empty());

  // The same two calls now pass the voice check and fail one step later, in the engine. No peers
  // are needed for that.
  join();
  engine->failures.failOn("openVideo", "aygıt yok");
  run(video().startCamera());
  EXPECT_EQ(client->state().status(), "Kamera açılamadı: aygıt yok");
  EXPECT_FALSE(client->state().cameraEnabled());
  const auto events = log.recentEvents();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) { return event.category == "camera"; }))
      << "the failure was not recorded under camera";
  // The failure is armed again with another text, so the status line shows that it carries this
  // error and not the camera's.
  engine->failures.failOn("openVideo", "ekran yok");
  run(video().startScreenShare("balanced", "", "monitor:0,0,1280x800"));
  EXPECT_EQ(client->state().status(), "Ekran paylaşımı başlatılamadı: ekran yok");
  EXPECT_FALSE(client->state().screenSharing());
  EXPECT_TRUE(server->framesOfType("setScreenSharingState").empty()) << "a failed start told the server";
}

TEST_F(VoiceVideoTest, UnderSelectiveDeliveryOnlyTheDeliveryPeersGetTheScreenTunedForItsPreset) {
  // With both capabilities the server names the peers to send the screen to, so starting a share
  // alone sends it to no connection.
  seatWithPeers({{"screenSubscriptions", true}, {"screenDeliveryPeers", true}});
  run(video().startScreenShare("performance", "", "monitor:0,0,1280x800"));
  ASSERT_EQ(engine->videoRequests.size(), 1u);
  const media::VideoCaptureRequest& request = engine->videoRequests.front();
  EXPECT_EQ(request.kind, media::VideoSourceKind::Screen);
  EXPECT_EQ(request.deviceId, "monitor:0,0,1280x800");
  // The preset fixes the capture's size and rate: "performance" gives 1280x720 at 15 frames a
  // second.
  EXPECT_EQ(std::make_tuple(request.width, request.height, request.framesPerSecond), std::make_tuple(1280, 720, 15));
  EXPECT_TRUE(client->state().screenSharing());
  EXPECT_EQ(client->state().screenShareQuality(), "performance");
  EXPECT_EQ(client->state().status(), "Ekran paylaşımı başladı.");
  ASSERT_EQ(server->framesOfType("setScreenSharingState").size(), 1u);
  EXPECT_EQ(server->framesOfType("setScreenSharingState").front()["active"], true);
  EXPECT_EQ(videoSent(*connectionTo("b")) + videoSent(*connectionTo("c")), 0) << "nobody asked to watch yet";

  // The report names the own client as broadcaster and only "c" for delivery. So "c" gets the
  // track, while "b" gets neither the track nor the announcement, although both are connected.
  receive({{"type", "screenShareViewers"}, {"broadcasterClientId", "a"}, {"viewers", json::array({{{"id", "c"}}})},
           {"deliveryPeerIds", {"c"}}});
  // Receiving the report only begins the change. This future completes once the connections have
  // been brought in line with it.
  run(video().subscribersSynced());
  EXPECT_EQ(videoSent(*connectionTo("b")), 0);
  ASSERT_EQ(videoSent(*connectionTo("c")), 1);
  // The microphone's sender was added when the connection was made, so the last one is the
  // screen's.
  const auto sender = connectionTo("c")->senders().back();
  const media::RtpSendParameters tuned = sender->parameters();
  ASSERT_EQ(tuned.encodings.size(), 1u);
  // The limits are set on the sender and not only on the capture: at most 2.5 Mbit/s, with the
  // frame rate capped at the preset's 15. Under pressure the resolution is kept and frames are
  // dropped, which keeps text readable.
  EXPECT_EQ(tuned.encodings.front().maxBitrate, 2'500'000);
  EXPECT_EQ(tuned.encodings.front().maxFramerate, 15);
  EXPECT_EQ(tuned.encodings.front().priority, "high");
  EXPECT_EQ(tuned.degradationPreference, "maintain-resolution");
  auto kinds = signalKindsTo("c");
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()), (std::vector<std::string>{"mediaKind:screen:on", "offer"}));
  const auto toB = signalKindsTo("b");
  EXPECT_EQ(std::count(toB.begin(), toB.end(), "mediaKind:screen:on"), 0);

  // An empty delivery list takes the track from "c" without ending the share: the share is stopped
  // separately below, and only then is the server told it is inactive.
  receive({{"type", "screenShareViewers"}, {"broadcasterClientId", "a"}, {"viewers", json::array()}, {"deliveryPeerIds", json::array()}});
  run(video().subscribersSynced());
  EXPECT_EQ(videoSent(*connectionTo("c")), 0);
  kinds = signalKindsTo("c");
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 2, kinds.end()), (std::vector<std::string>{"mediaKind:screen:off", "offer"}));

  run(video().stopScreenShare());
  EXPECT_FALSE(client->state().screenSharing());
  EXPECT_EQ(client->state().status(), "Ekran paylaşımı durdu.");
  EXPECT_EQ(server->framesOfType("setScreenSharingState").back()["active"], false);
  EXPECT_EQ(engine->liveVideoTracks(), 0);
}

TEST_F(VoiceVideoTest, UnderTheLegacyBroadcastEveryPeerGetsTheScreenAndTheSameSecondSourceGivesOneCapture) {
  // No capabilities are given, which selects the broadcast to every connected peer without waiting
  // for viewers.
  seatWithPeers();
  run(video().startScreenShare("balanced", "window:42", "window:42"));
  EXPECT_EQ(engine->videoRequests.size(), 1u) << "the same source twice is one capture";
  EXPECT_EQ(client->state().status(), "Ekran paylaşımı başladı.");
  EXPECT_EQ(videoSent(*connectionTo("b")), 1);
  EXPECT_EQ(videoSent(*connectionTo("c")), 1);
  // A member who joins during the share gets it with the first offer.
  roster({"a", "b", "c", "d"});
  // connectionTo gives null until the new member's connection exists, so it is awaited before it
  // is dereferenced.
  ASSERT_TRUE(pumpUntil([&] { return connectionTo("d") != nullptr; }));
  settle();
  EXPECT_EQ(videoSent(*connectionTo("d")), 1);
  // The very first signal to "d" is the kind, ahead of the first offer, so the receiver can place
  // the stream as soon as its track arrives.
  EXPECT_EQ(signalKindsTo("d").front(), "mediaKind:screen:on");
  // Starting while sharing stops the share.
  run(video().startScreenShare("balanced", "", "window:42"));
  EXPECT_FALSE(client->state().screenSharing());

  // Two different sources give two captures and two tracks for each peer. Both kinds are announced
  // first and a single offer then carries both tracks.
  run(video().startScreenShare("ultra", "monitor:1280,0,1920x1080", "monitor:0,0,1280x800"));
  EXPECT_EQ(client->state().status(), "İki ekran birlikte yayınlanıyor.");
  EXPECT_EQ(videoSent(*connectionTo("b")), 2);
  const auto kinds = signalKindsTo("b");
  EXPECT_EQ(std::vector<std::string>(kinds.end() - 3, kinds.end()),
            (std::vector<std::string>{"mediaKind:screen:on", "mediaKind:screen2:on", "offer"}));
  // Leaving voice ends the share without telling the server it stopped sharing.
  const auto told = server->framesOfType("setScreenSharingState").size();
  run(client->voice().leaveVoice());
  EXPECT_FALSE(video().localScreenStream());
  EXPECT_EQ(engine->liveVideoTracks(), 0);
  EXPECT_EQ(server->framesOfType("setScreenSharingState").size(), told);
}

TEST_F(VoiceVideoTest, ReceivedVideoGoesToTheRendererItsKindNamesAndALateKindMovesIt) {
  seatWithPeers();
  test::FakePeerConnection& fromB = *connectionTo("b");
  // A video whose stream was never announced is shown as the screen, its audio muted.
  fromB.raiseTrack(media::MediaKind::Video, {"s1"});
  settle();
  // A copy of the map, which the subscript below needs. The count is asserted first because a
  // subscript with a missing key would insert a null renderer and then dereference it.
  auto screens = video().remoteScreenRenderers();
  ASSERT_EQ(screens.count("b"), 1u);
  EXPECT_EQ(screens["b"]->source()->id(), "s1");
  EXPECT_EQ(client->state().status(), "Ekran yayını alındı.");
  EXPECT_TRUE(video().isScreenAudioMuted("b"));

  // Its late "camera" announcement moves it to the camera.
  signal("b", {{"mediaKind", {{"streamId", "s1"}, {"kind", "camera"}, {"active", true}}}});
  EXPECT_TRUE(video().remoteScreenRenderers().empty());
  auto cameras = video().remoteCameraRenderers();
  ASSERT_EQ(cameras.count("b"), 1u);
  EXPECT_EQ(cameras["b"]->source()->id(), "s1");

  // An announced second screen goes to its own renderer.
  signal("b", {{"mediaKind", {{"streamId", "s2"}, {"kind", "screen2"}, {"active", true}}}});
  fromB.raiseTrack(media::MediaKind::Video, {"s2"});
  settle();
  EXPECT_EQ(video().remoteSecondaryScreenRenderers().count("b"), 1u);
  EXPECT_TRUE(video().remoteScreenRenderers().empty());

  // A camera announced inactive goes away.
  signal("b", {{"mediaKind", {{"streamId", "s1"}, {"kind", "camera"}, {"active", false}}}});
  EXPECT_TRUE(video().remoteCameraRenderers().empty());
  EXPECT_EQ(client->state().status(), "Kamera kapatıldı.");
  EXPECT_TRUE(engine->videoRenderers.front()->disposed);

  // A video track without a stream changes nothing.
  fromB.raiseTrack(media::MediaKind::Video, {});
  settle();
  EXPECT_TRUE(video().remoteScreenRenderers().empty());

  // The renderers go with the connection.
  roster({"a", "c"});
  ASSERT_TRUE(pumpUntil([&] { return connectionTo("b") == nullptr; }));
  EXPECT_TRUE(video().remoteSecondaryScreenRenderers().empty());
  // The engine's list holds each renderer it ever made, including those replaced or moved on the
  // way, so one left undisposed anywhere in the test fails here.
  EXPECT_TRUE(std::all_of(engine->videoRenderers.begin(), engine->videoRenderers.end(),
                          [](const auto& renderer) { return renderer->disposed; }));
}

TEST_F(VoiceVideoTest, OnlyTheNewestViewTokenEndsAWatchAndWatchingUnmutesTheScreensAudio) {
  seatWithPeers({{"screenSubscriptions", true}});
  connectionTo("b")->raiseTrack(media::MediaKind::Video, {"s1"});
  settle();
  ASSERT_TRUE(video().isScreenAudioMuted("b"));

  // A watch that is not begun returns no token, hence the optional. The assertion below makes sure
  // both watches really began before their tokens are compared.
  std::optional<std::string> first, second;
  auto beginning = video().beginWatchingScreenShare("b");
  ASSERT_TRUE(pumpUntil([&] { return beginning.isReady(); }));
  first = beginning.get();
  // Virtual time moves only when told to, so this makes the two watches begin at different
  // moments.
  time->advance(std::chrono::milliseconds(3));
  // The first watch was not ended. Beginning again for the same broadcaster replaces its token,
  // and from here on only the second one can end the viewing.
  beginning = video().beginWatchingScreenShare("b");
  ASSERT_TRUE(pumpUntil([&] { return beginning.isReady(); }));
  second = beginning.get();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(second->ends_with("-b"));
  EXPECT_FALSE(video().isScreenAudioMuted("b"));
  EXPECT_TRUE(video().watchedScreenBroadcasters().count("b"));
  const auto viewing = server->framesOfType("setScreenShareViewing");
  ASSERT_EQ(viewing.size(), 2u);
  EXPECT_EQ(viewing.back()["viewToken"], *second);
  EXPECT_EQ(viewing.back()["viewing"], true);

  // The older view closing late must not stop the newer one: no frame is sent and the audio stays
  // on.
  run(video().endWatchingScreenShare("b", first));
  EXPECT_EQ(server->framesOfType("setScreenShareViewing").size(), 2u) << "a stale token ended the viewing";
  EXPECT_FALSE(video().isScreenAudioMuted("b"));
  // The current token sends viewing false with that same token and mutes the screen's audio again.
  run(video().endWatchingScreenShare("b", second));
  ASSERT_EQ(server->framesOfType("setScreenShareViewing").size(), 3u);
  EXPECT_EQ(server->framesOfType("setScreenShareViewing").back()["viewing"], false);
  EXPECT_EQ(server->framesOfType("setScreenShareViewing").back()["viewToken"], *second);
  EXPECT_TRUE(video().isScreenAudioMuted("b"));
  // Nothing for the own id or an empty one.
  beginning = video().beginWatchingScreenShare("a");
  ASSERT_TRUE(pumpUntil([&] { return beginning.isReady(); }));
  EXPECT_FALSE(beginning.get());
}

// Remote control offered over a screen share goes with the share; control of a watched share
// goes with the watching. Only sessions over a share, in the matching role (and with the watched
// broadcaster) end.
TEST_F(VoiceVideoTest, RemoteControlOverAScreenShareEndsWithTheShareOrTheWatching) {
  seatWithPeers({{"screenSubscriptions", true}});
  test::CallLog log;
  test::RecordingRemoteDesktop remote{log};
  Access::useRemoteDesktop(*client, remote);
  // The client's dispose still ends a session: it goes before the stand-in, however the test ends.
  struct ClientFirst {
    std::unique_ptr<QuatrimaClient>& client;
    ~ClientFirst() { client.reset(); }
  } clientFirst{client};
  const json peerB = {{"id", "b"}, {"userId", "u-b"}, {"name", "b"}};
  const json peerC = {{"id", "c"}, {"userId", "u-c"}, {"name", "c"}};
  // Counts only the closes whose single argument is true. The log is never cleared, so the cases
  // compare differences and not totals.
  const auto sessionsClosed = [&] {
    return std::count_if(log.begin(), log.end(), [](const test::RecordedCall& call) {
      return call.operation == "closeRemoteControlSession" && call.arguments == json::array({true});
    });
  };

  // An own pending offer of control over the share is cancelled by the stop.
  run(video().startScreenShare("balanced", "", "window:42"));
  // The request is still unanswered, so there is no session to close yet: stopping the share has
  // to withdraw the request at the server, by its id, and forget it locally.
  receive({{"type", "remoteControlOutgoing"}, {"requestId", "r1"}, {"mode", "request_control_of_me"},
           {"source", "screenShare"}, {"target", peerB}});
  run(video().stopScreenShare());
  ASSERT_EQ(server->framesOfType("remoteControlCancel").size(), 1u);
  EXPECT_EQ(server->framesOfType("remoteControlCancel").front()["requestId"], "r1");
  EXPECT_FALSE(client->desktopTools().outgoingRemoteControlRequest());

  struct Case {
    const char* name;
    std::string source;
    std::string mode;  // of the own request the session came from
    json peer;
    bool endsWithShare;
    bool endsWithWatchingB;
  };
  // Each row after the first changes one thing that matters. The friend session does not come from
  // a share, so neither stop touches it. Controlling b's share ends with watching "b" and not with
  // the own share. Controlling c's share has the right role but another broadcaster, so watching
  // "b" leaves it alone.
  const std::vector<Case> cases = {
      {"controlled over the share", "screenShare", "request_control_of_me", peerB, true, false},
      {"controlled as a friend", "friend", "request_control_of_me", peerB, false, false},
      {"controlling b's share", "screenShare", "control_target", peerB, false, true},
      {"controlling c's share", "screenShare", "control_target", peerC, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto closedBefore = sessionsClosed();
    const bool controller = c.mode == "control_target";
    // The session grows out of an own request, so the request is announced before its acceptance.
    // The role follows from the mode: "control_target" makes this side the controller, the other
    // mode makes it the controlled one.
    receive({{"type", "remoteControlOutgoing"}, {"requestId", "r2"}, {"mode", c.mode}, {"source", c.source},
             {"target", c.peer}});
    receive({{"type", "remoteControlAccepted"}, {"sessionId", "s1"}, {"role", controller ? "controller" : "controlled"},
             {"peer", c.peer}, {"initiator", true}, {"source", c.source}});
    ASSERT_EQ(log.back().operation, "startRemoteControlSession") << "the session did not start";
    remote.peer = RoomUser::fromJson(c.peer);
    // Every case goes through both the share and the watching, so the stop that must not end the
    // session is exercised too.
    run(video().startScreenShare("balanced", "", "window:42"));
    run(video().stopScreenShare());
    EXPECT_EQ(sessionsClosed() - closedBefore, c.endsWithShare ? 1 : 0) << "after the share stopped";
    auto beginning = video().beginWatchingScreenShare("b");
    ASSERT_TRUE(pumpUntil([&] { return beginning.isReady(); }));
    run(video().endWatchingScreenShare("b", beginning.get()));
    // The count runs over both steps. In the first row it is 1 after the share and must stay 1, so
    // nothing is closed twice; in the third it is 0 after the share and becomes 1 here.
    EXPECT_EQ(sessionsClosed() - closedBefore, (c.endsWithShare || c.endsWithWatchingB) ? 1 : 0) << "after the watching";
    EXPECT_EQ(server->framesOfType("setScreenShareViewing").back()["viewing"], false) << "the watching still ended";
    // Two of the rows leave their session open, so the peer is cleared here and the next case does
    // not begin with the previous one's.
    remote.peer.reset();
  }
}

}  // namespace
}  // namespace quatrima
