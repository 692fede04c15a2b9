// The engine against libwebrtc (headless Chromium on loopback): each side offers to the other,
// the descriptions are accepted, audio flows both ways and a data channel carries text and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "app/services/media/gst_media_engine.h"
#include "audio/pulse_session.h"
#include "media/engine_link.h"
#include "media/media_test_support.h"
#include "support/chromium_page.h"
#include "support/libwebrtc_peer.h"

namespace quatrima::media {
namespace {

using namespace std::chrono_literals;
using test::await;
using test_support::kSpeakingThreshold;
using test_support::loopbackSettings;
using test_support::receivedLevel;
using test::awaitDone;
using test::pumpFor;
using test::pumpUntil;


// Evaluated in the page by run(). A report may lack a field, and `|| 0` then keeps the figures
// numeric, so before any audio arrives the result is zeros. The level is the loudest inbound
// report's, while the packet counts are sums that grow over the connection's life, so a caller
// compares two readings.
constexpr const char* kPageStats = R"JS(
(async () => {
  const found = {level: 0, packets: 0, sent: 0};
  (await q.pc.getStats()).forEach(s => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') {
      found.level = Math.max(found.level, s.audioLevel || 0);
      found.packets += s.packetsReceived || 0;
    }
    if (s.type === 'outbound-rtp' && s.kind === 'audio') found.sent += s.packetsSent || 0;
  });
  return found;
})()
)JS";



// SetUp leaves a tone microphone open and an unnegotiated connection whose callbacks fill `state`,
// `tracks` and `channels`. Each test then trades descriptions in its own order, calls
// exchangeCandidatesUntilConnected() and checks the media. Callback results are seen by pumping
// `loop`, so a test waits with pumpUntil or await before it reads them.
class LibwebrtcInteropTest : public testing::Test {
 protected:
  void SetUp() override {
    // A machine without the browser or the sound server skips the test, while a browser that is
    // there but does not start fails it. Either way SetUp returns early and the test body does not
    // run.
    if (test::ChromiumPage::program().empty()) GTEST_SKIP() << "chromium is not installed: no libwebrtc peer to test against";
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
    std::string error;
    ASSERT_TRUE(page.start(&loop, error)) << error;
    ASSERT_TRUE(peer.setUp(test::LibwebrtcPeer::Voice::Tone, error)) << "the page's peer connection: " << error;
    // The null sink comes first because the sine module names it as its output. What is played
    // into the sink can be recorded from its ".monitor" source, which is opened below as the
    // microphone.
    toneSink = std::make_unique<test::PulseModule>("module-null-sink", "sink_name=" + tone);
    sine = std::make_unique<test::PulseModule>("module-sine", "sink=" + tone + " frequency=440");
    ASSERT_TRUE(toneSink->loaded() && sine->loaded());
    // Noise suppression is off because a steady 440 Hz tone is the kind of sound a suppressor may
    // remove, and the level checks would then hear silence.
    const auto mic = await(engine->openMicrophone({.deviceId = tone + ".monitor", .noiseSuppression = false}), loop,
                           "the tone microphone");
    ASSERT_TRUE(mic);
    microphone = *mic;
    connection = engine->createPeerConnection({});
    PeerConnectionCallbacks callbacks;
    // The callback can come without a candidate, and then nothing is passed to the page. The
    // callbacks are set before any description exists, so the events of the first negotiation are
    // not missed.
    callbacks.onIceCandidate = [this](const std::optional<IceCandidate>& candidate) {
      if (candidate) peer.addEngineCandidate(*candidate);
    };
    // The parameter hides the member of the same name, hence `this->state`.
    callbacks.onConnectionStateChange = [this](PeerConnectionState state) { this->state = state; };
    callbacks.onTrack = [this](const TrackEvent& event) { tracks.push_back(event); };
    callbacks.onDataChannel = [this](std::shared_ptr<DataChannel> channel) { channels.push_back(std::move(channel)); };
    connection->setCallbacks(std::move(callbacks));
  }

  // Gives the script's value, with a promise already resolved. A failed evaluation marks the test
  // failed at once but returns nullopt instead of stopping it, so callers that need the value
  // assert on it. Inside pumpUntil, one failed evaluation fails the test even if a later one
  // succeeds.
  std::optional<nlohmann::json> run(const std::string& script) {
    std::string error;
    auto value = page.evaluate(script, &loop, error);
    if (!value) ADD_FAILURE() << error;
    return value;
  }

  // Moves candidates both ways until both sides are connected.
  bool exchangeCandidatesUntilConnected() {
    std::string error;
    // The predicate lets the peer see the engine's state, which changes only through the callback
    // set in SetUp. The result is returned, since a fatal assertion cannot be used in a function
    // that returns bool, and callers wrap the call in ASSERT_TRUE.
    const bool connected = peer.connect(*connection, [this] { return state == PeerConnectionState::Connected; }, error);
    if (!connected) ADD_FAILURE() << "engine " << stateName(state) << ": " << error;
    return connected;
  }

  // Audio both ways: the page hears the engine's tone, the engine hears the page's.
  void expectAudioBothWays() {
    // These keep the highest level seen so far, so the two directions need not be loud in the same
    // poll. A fatal assertion in this helper leaves only the helper, and the calling test goes on.
    double pageHeard = 0;
    double engineHeard = 0;
    ASSERT_TRUE(pumpUntil([&] { return !tracks.empty(); }, &loop, 10s)) << "no track reached the engine";
    auto renderer = engine->createAudioRenderer();
    ASSERT_FALSE(tracks.front().streams.empty()) << "the page's track came without its stream";
    renderer->setSource(tracks.front().streams.front());
    // Polling ends as soon as both directions pass the threshold. Otherwise it goes on for 6 s,
    // with at least 200 ms of pumping between readings.
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < deadline && (pageHeard <= kSpeakingThreshold || engineHeard <= kSpeakingThreshold)) {
      pumpFor(200ms, &loop);
      // The factor 6 puts the page's raw audioLevel on the scale receivedLevel() uses for the
      // engine. With the threshold at 0.035, a raw level just above 0.0058 is enough.
      if (const auto stats = run(kPageStats)) pageHeard = std::max(pageHeard, (*stats)["level"].get<double>() * 6);
      if (const auto reports = await(connection->getStats(), loop, "the engine's statistics")) {
        // Until an inbound audio report with a level exists there is no value, which counts as
        // silence and does not end the wait.
        engineHeard = std::max(engineHeard, receivedLevel(*reports).value_or(0));
      }
    }
    EXPECT_GT(pageHeard, kSpeakingThreshold) << "libwebrtc did not hear the engine";
    EXPECT_GT(engineHeard, kSpeakingThreshold) << "the engine did not hear libwebrtc";
    const auto pageTracks = run("q.tracks");
    ASSERT_TRUE(pageTracks);
    // Fatal, because the next checks index element 0.
    ASSERT_EQ(pageTracks->size(), 1u) << pageTracks->dump();
    EXPECT_EQ((*pageTracks)[0]["kind"], "audio") << "the page must see no video before a camera or screen starts";
    // The stream id the page sees must be the one given to addTrack, which shows that the id
    // survives the trip through the descriptions.
    EXPECT_EQ((*pageTracks)[0]["streams"], nlohmann::json::array({microphone->id()}));
  }

  // Works for a channel opened by either side: the page must hold its end in `q.dc`, log what it
  // gets in `q.messages` and send everything back.
  void expectDataChannelEcho(DataChannel& channel) {
    std::vector<DataChannelMessage> echoed;
    channel.setCallbacks({.onOpen = {},
                          .onClose = {},
                          .onMessage = [&](const DataChannelMessage& message) { echoed.push_back(message); },
                          .onBufferedAmountLow = {},
                          .onError = {}});
    // The two ends open independently, so both are awaited before sending. `q.dc` may still be
    // unset on the page, and `!!` turns that into false.
    ASSERT_TRUE(pumpUntil([&] { return channel.readyState() == DataChannelState::Open; }, &loop, 10s)) << "channel not open";
    ASSERT_TRUE(pumpUntil([&] { return run("!!q.dc && q.dc.readyState === 'open'").value_or(false).get<bool>(); }, &loop, 10s));
    std::string bytes(16 * 1024, '\0');
    // As 13 is odd, the low byte of i * 13 runs through all 256 values before it repeats: i = 19
    // gives 247, i = 20 gives 260, stored as 4. Zero bytes and bytes that are not valid text are
    // therefore covered, so a cut at a zero or a text conversion would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    EXPECT_TRUE(channel.sendText("selam"));
    EXPECT_TRUE(channel.sendBinary({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    // The indexes below count on the echoes coming back in sending order, text first.
    ASSERT_TRUE(pumpUntil([&] { return echoed.size() == 2; }, &loop, 10s)) << "echoes: " << echoed.size();
    // The page logs text as it is and binary as its length, here 16 * 1024 = 16384. The content of
    // the binary message is checked through its echo.
    EXPECT_EQ(run("q.messages"), nlohmann::json::array({"selam", "bytes:16384"}));
    EXPECT_FALSE(echoed[0].binary);
    EXPECT_EQ(echoed[0].data, "echo:selam");
    EXPECT_TRUE(echoed[1].binary);
    EXPECT_EQ(echoed[1].data, bytes);
  }

  // Declared first and so destroyed last, because `peer` keeps its address. `page` likewise has to
  // precede `peer`, which is built from it.
  qtk::ScopedVirtualScheduler loop;
  test::ChromiumPage page;
  test::LibwebrtcPeer peer{page, &loop};
  const std::string tone = test::uniqueDeviceName("quatrima_interop_tone");
  std::unique_ptr<test::PulseModule> toneSink;
  std::unique_ptr<test::PulseModule> sine;
  std::shared_ptr<MediaEngine> engine = makeGstMediaEngine(loopbackSettings());
  std::shared_ptr<MediaStream> microphone;
  std::shared_ptr<PeerConnection> connection;
  PeerConnectionState state = PeerConnectionState::New;
  std::vector<TrackEvent> tracks;
  // Holds channels the page opened. A channel the engine creates itself is the return value of
  // createDataChannel.
  std::vector<std::shared_ptr<DataChannel>> channels;
};

TEST_F(LibwebrtcInteropTest, TheEngineOffersAndLibwebrtcAnswers) {
  // The track and the channel are added before createOffer, so one offer describes both and no
  // second round is needed.
  connection->addTrack(microphone->tracks().front(), {microphone->id()});
  auto channel = connection->createDataChannel("files", {});
  const auto offer = await(connection->createOffer(), loop, "the engine's offer");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(awaitDone(connection->setLocalDescription(*offer), loop, "the local offer"));
  std::string error;
  const auto answer = peer.answer(offer->sdp, error);
  ASSERT_TRUE(answer) << "libwebrtc refused the engine's offer: " << error;
  const std::string sdp = *answer;
  std::string lower = sdp;
  // Codec names in SDP are case-insensitive, so the codec is looked up in a lowered copy and the
  // attributes in the original text. The unsigned char parameter matters, as std::tolower is
  // undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(lower.find("opus/48000/2"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=group:BUNDLE"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=rtcp-mux"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=fingerprint:sha-256"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("m=application"), std::string::npos) << sdp;
  // The answer goes in before candidates are exchanged, because remote candidates belong to a
  // remote description.
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"answer", sdp}), loop, "libwebrtc's answer"));
  ASSERT_TRUE(exchangeCandidatesUntilConnected());
  expectAudioBothWays();
  expectDataChannelEcho(*channel);
}

TEST_F(LibwebrtcInteropTest, LibwebrtcOffersAndTheEngineAnswers) {
  std::string error;
  const auto offer = peer.offer(true, error);
  ASSERT_TRUE(offer) << error;
  // As the voice mesh does: the connection sends the microphone before the offer arrives.
  connection->addTrack(microphone->tracks().front(), {microphone->id()});
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"offer", *offer}), loop, "libwebrtc's offer on the engine"));
  const auto answer = await(connection->createAnswer(), loop, "the engine's answer");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(awaitDone(connection->setLocalDescription(*answer), loop, "the local answer"));
  // The microphone was added before the remote offer was applied, so the answer can both send and
  // receive on the offered audio line. Without a track to send it would be receive-only.
  EXPECT_NE(answer->sdp.find("a=sendrecv"), std::string::npos) << "the engine's audio must go back:\n" << answer->sdp;
  ASSERT_TRUE(peer.acceptAnswer(answer->sdp, error)) << "libwebrtc refused the engine's answer: " << error << "\n"
                                                   << answer->sdp;
  ASSERT_TRUE(exchangeCandidatesUntilConnected());
  expectAudioBothWays();
  // The page's channel is announced through onDataChannel once the transport is up, which can be
  // later than the connected state.
  ASSERT_TRUE(pumpUntil([&] { return !channels.empty(); }, &loop, 10s)) << "libwebrtc's data channel did not arrive";
  expectDataChannelEcho(*channels.front());
}

// libwebrtc's own recovery restarts ICE on a live connection: new ICE credentials, the same
// certificate. webrtcbin takes the offer in place and answers with its old credentials (it
// cannot restart); libwebrtc accepts that answer and the pair stays connected with audio
// flowing, which is why the voice mesh applies such an offer in place and rebuilds only for an
// offer with a new certificate.
TEST_F(LibwebrtcInteropTest, AnIceRestartOfferFromLibwebrtcIsAppliedInPlaceAndThePairStaysConnected) {
  // Only audio is offered here, with no data channel. The SDP is returned because its ICE and
  // certificate lines are compared with the restart offer's.
  const auto offer = run(R"JS((async () => {
    q.local.getTracks().forEach(t => q.pc.addTrack(t, q.local));
    const offer = await q.pc.createOffer();
    await q.pc.setLocalDescription(offer);
    return offer.sdp;
  })())JS");
  ASSERT_TRUE(offer && offer->is_string());
  connection->addTrack(microphone->tracks().front(), {microphone->id()});
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"offer", offer->get<std::string>()}), loop, "the first offer"));
  const auto answer = await(connection->createAnswer(), loop, "the first answer");
  ASSERT_TRUE(answer && awaitDone(connection->setLocalDescription(*answer), loop, "the first answer set"));
  // dump() makes the SDP a quoted script string with its line breaks escaped. setRemoteDescription
  // resolves to undefined, so `then` supplies a value that can be asserted on.
  ASSERT_TRUE(run("q.pc.setRemoteDescription({type: 'answer', sdp: " + nlohmann::json(answer->sdp).dump() + "}).then(() => true)"));
  ASSERT_TRUE(exchangeCandidatesUntilConnected());
  // Returns the text between the first `name` and the end of its line, or an empty string if
  // absent. For "a=ice-ufrag:abcd\r\n" the name takes 12 characters and the line ends at 16,
  // leaving 4: "abcd".
  const auto attribute = [](const std::string& sdp, const std::string& name) {
    const auto at = sdp.find(name);
    return at == std::string::npos ? std::string() : sdp.substr(at + name.size(), sdp.find_first_of("\r\n", at) - at - name.size());
  };
  const auto packetsAtPage = [&] { return run(kPageStats).value_or(nlohmann::json::object()).value("packets", 0.0); };

  const auto restart = run(R"JS((async () => {
    const offer = await q.pc.createOffer({iceRestart: true});
    await q.pc.setLocalDescription(offer);
    return offer.sdp;
  })())JS");
  ASSERT_TRUE(restart && restart->is_string());
  // Proves that the offer really is a restart. Without new credentials the rest of the test would
  // show nothing.
  EXPECT_NE(attribute(restart->get<std::string>(), "a=ice-ufrag:"), attribute(offer->get<std::string>(), "a=ice-ufrag:"));
  EXPECT_EQ(attribute(restart->get<std::string>(), "a=fingerprint:"), attribute(offer->get<std::string>(), "a=fingerprint:"))
      << "an ICE restart keeps the certificate";
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"offer", restart->get<std::string>()}), loop, "the restart offer"));
  const auto again = await(connection->createAnswer(), loop, "the answer to the restart");
  ASSERT_TRUE(again && awaitDone(connection->setLocalDescription(*again), loop, "the answer to the restart set"));
  EXPECT_EQ(attribute(again->sdp, "a=ice-ufrag:"), attribute(answer->sdp, "a=ice-ufrag:")) << "webrtcbin keeps its credentials";
  // Both outcomes resolve: true on success, the error's message on refusal. A refusal thus reaches
  // the assertion below as a string it can print.
  const auto taken = run("q.pc.setRemoteDescription({type: 'answer', sdp: " + nlohmann::json(again->sdp).dump() +
                         "}).then(() => true, e => e.message)");
  ASSERT_TRUE(taken && *taken == true) << "libwebrtc refused the answer: " << taken.value_or("?");
  // The count is cumulative, so the baseline is read after the restart answer is in place. More
  // than 100 further packets in 4 s means over 25 a second on average, which packets from before
  // the restart cannot supply.
  const double before = packetsAtPage();
  pumpFor(4s, &loop);
  // Both states are read after the 4 s of pumping, so a connection that drops a little after the
  // restart is noticed too.
  EXPECT_EQ(run("q.pc.connectionState"), "connected");
  EXPECT_EQ(state, PeerConnectionState::Connected);
  EXPECT_GT(packetsAtPage() - before, 100) << "the engine's audio keeps reaching libwebrtc";
}

// Video from each side in turn, as a friend call or the voice mesh renegotiates: libwebrtc adds
// a camera and offers, the engine answers; then the engine adds a video of its own and offers.
// That offer carries libwebrtc's line again (received only, with its negotiated codec) and a
// new line for the engine's video, and libwebrtc takes it and shows that video.
TEST_F(LibwebrtcInteropTest, AfterLibwebrtcsVideoTheEnginesOwnVideoReachesItOnANewLine) {
  connection->addTrack(microphone->tracks().front(), {microphone->id()});
  const auto offer = await(connection->createOffer(), loop, "the engine's offer");
  ASSERT_TRUE(offer && awaitDone(connection->setLocalDescription(*offer), loop, "the local offer"));
  // The page applies the offer before it adds its tracks, so addTrack takes the audio line the
  // offer created. An answer cannot add lines, and the page's audio has to fit in that one.
  const auto answer = run(std::string("(async () => {") +
                          "await q.pc.setRemoteDescription({type: 'offer', sdp: " + nlohmann::json(offer->sdp).dump() + "});" +
                          "q.local.getTracks().forEach(t => q.pc.addTrack(t, q.local));" +
                          "const answer = await q.pc.createAnswer(); await q.pc.setLocalDescription(answer);" +
                          "return answer.sdp; })()");
  ASSERT_TRUE(answer && answer->is_string());
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"answer", answer->get<std::string>()}), loop, "the answer"));
  ASSERT_TRUE(exchangeCandidatesUntilConnected());

  // A canvas stream yields a frame only when the canvas has been painted, so the timer repaints it
  // every 40 ms in alternating colours. The timer is kept in `q.painting` to be cleared at the
  // end.
  const auto pageOffer = run(R"JS((async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const paint = canvas.getContext('2d');
    let step = 0;
    q.painting = setInterval(() => { paint.fillStyle = step++ % 2 ? '#204080' : '#c08020'; paint.fillRect(0, 0, 160, 120); }, 40);
    q.camera = canvas.captureStream(15);
    q.pc.addTrack(q.camera.getVideoTracks()[0], q.camera);
    const offer = await q.pc.createOffer();
    await q.pc.setLocalDescription(offer);
    return offer.sdp;
  })())JS");
  ASSERT_TRUE(pageOffer && pageOffer->is_string());
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"offer", pageOffer->get<std::string>()}), loop, "libwebrtc's video offer"));
  const auto videoAnswer = await(connection->createAnswer(), loop, "the answer to libwebrtc's video");
  ASSERT_TRUE(videoAnswer && awaitDone(connection->setLocalDescription(*videoAnswer), loop, "the answer set"));
  // This completes the page's round. The engine's next offer needs both sides stable, or it would
  // collide with the one still open.
  ASSERT_TRUE(run("q.pc.setRemoteDescription({type: 'answer', sdp: " + nlohmann::json(videoAnswer->sdp).dump() + "}).then(() => true)"));

  const auto video = await(engine->openVideo({.kind = VideoSourceKind::TestPattern, .width = 320, .height = 240, .framesPerSecond = 15}),
                           loop, "the test pattern");
  ASSERT_TRUE(video);
  // Added only after the page's video has been negotiated, so the next offer has to carry both.
  connection->addTrack((*video)->tracksOf(MediaKind::Video).front(), {(*video)->id()});
  const auto again = await(connection->createOffer(), loop, "the engine's offer with its video");
  ASSERT_TRUE(again) << "the engine refused to offer after receiving a video";
  ASSERT_TRUE(awaitDone(connection->setLocalDescription(*again), loop, "the offer with the video set"));
  // A refusal is turned into a string starting with "refused", which the check below looks for at
  // position 0. A real answer starts with its SDP version line.
  const auto lastAnswer = run(std::string("(async () => {") +
                              "await q.pc.setRemoteDescription({type: 'offer', sdp: " + nlohmann::json(again->sdp).dump() + "});" +
                              "const answer = await q.pc.createAnswer(); await q.pc.setLocalDescription(answer);" +
                              "return answer.sdp; })().catch(e => 'refused: ' + e.message)");
  ASSERT_TRUE(lastAnswer && lastAnswer->is_string());
  ASSERT_EQ(lastAnswer->get<std::string>().rfind("refused", 0), std::string::npos) << *lastAnswer << "\n" << again->sdp;
  ASSERT_TRUE(awaitDone(connection->setRemoteDescription({"answer", lastAnswer->get<std::string>()}), loop, "the last answer"));

  // Matching the stream id as well as the kind ties the track to this test pattern.
  const std::string seen = "q.tracks.some(t => t.kind === 'video' && t.streams[0] === " + nlohmann::json((*video)->id()).dump() + ")";
  ASSERT_TRUE(pumpUntil([&] { return run(seen).value_or(false) == true; }, &loop, 10s)) << run("q.tracks").value_or("").dump();
  // A track is announced as soon as the description is applied, even if no media follows, so
  // decoded frames are counted as well.
  const std::string decoded = R"JS((async () => {
    let frames = 0;
    (await q.pc.getStats()).forEach(s => { if (s.type === 'inbound-rtp' && s.kind === 'video') frames += s.framesDecoded || 0; });
    return frames;
  })())JS";
  // Five frames are a third of a second of the 15 fps pattern, and the 15 s leave room for the
  // stream to start.
  EXPECT_TRUE(pumpUntil([&] { return run(decoded).value_or(0).get<double>() >= 5; }, &loop, 15s))
      << "libwebrtc decoded " << run(decoded).value_or(0) << " frames of the engine's video";
  // clearInterval returns undefined, and the comma expression gives run() a value instead.
  run("clearInterval(q.painting), true");
  (*video)->stop();
}

}  // namespace
}  // namespace quatrima::media
