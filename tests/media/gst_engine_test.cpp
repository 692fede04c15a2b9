// The GStreamer engine on loopback under the test session's PulseAudio: two engines in this
// process exchange their descriptions and candidates directly.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/services/media/gst_latency.h"
#include "app/services/media/gst_media_engine.h"
#include "app/services/media/gst_pipeline.h"
#include "audio/pulse_session.h"
#include "media/engine_link.h"
#include "media/media_test_support.h"

namespace quatrima::media {
namespace {

using namespace std::chrono_literals;
using test::await;
using test_support::kSpeakingThreshold;
using test_support::loopbackSettings;
using test_support::receivedLevel;
using test::awaitDone;
using test::EngineLink;
using test::pumpFor;
using test::pumpUntil;



const StatsReport* reportWithId(const std::vector<StatsReport>& reports, const std::string& id) {
  for (const StatsReport& report : reports) {
    if (report.id == id) return &report;
  }
  return nullptr;
}

// The selected candidate pair as the quality sampler finds it: through the transport report.
const StatsReport* selectedPair(const std::vector<StatsReport>& reports) {
  for (const StatsReport& report : reports) {
    if (report.type == "transport" && report.values.contains("selectedCandidatePairId")) {
      return reportWithId(reports, report.values["selectedCandidatePairId"].get<std::string>());
    }
  }
  return nullptr;
}

bool sentCandidateHasPort(const test::LinkEnd& end, int port) {
  for (const IceCandidate& candidate : end.sentCandidates) {
    if (candidate.candidate.find(" " + std::to_string(port) + " typ ") != std::string::npos) return true;
  }
  return false;
}

// Pink noise played live into a sink, standing for a far end's voice: unlike a steady tone it
// never repeats, so only a canceller that hears it before its echo can take the echo out.
class NoisePlayer {
 public:
  explicit NoisePlayer(const std::string& sink) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(("audiotestsrc wave=pink-noise volume=0.5 is-live=true ! pulsesink device=" + sink).c_str(),
                                 &error);
    if (error != nullptr) g_error_free(error);
    if (pipeline_ != nullptr) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~NoisePlayer() {
    if (pipeline_ == nullptr) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  NoisePlayer(const NoisePlayer&) = delete;
  NoisePlayer& operator=(const NoisePlayer&) = delete;
  bool playing() const { return pipeline_ != nullptr; }

 private:
  GstElement* pipeline_ = nullptr;
};

// The mean square a track's meter measured between two readings.
double meanSquareBetween(const AudioEnergy& from, const AudioEnergy& to) {
  return to.seconds > from.seconds ? (to.total - from.total) / (to.seconds - from.seconds) : 0;
}

class GstEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::pulseAvailable()) GTEST_SKIP() << "no PulseAudio in this session";
  }

  // The loudest received level over `realTime`, read from the statistics every 100 ms.
  double loudestReceived(PeerConnection& connection, std::chrono::milliseconds realTime) {
    double loudest = 0;
    const auto deadline = std::chrono::steady_clock::now() + realTime;
    while (std::chrono::steady_clock::now() < deadline) {
      pumpFor(100ms, &loop);
      const auto reports = await(connection.getStats(), loop, "statistics");
      if (!reports) break;
      loudest = std::max(loudest, receivedLevel(*reports).value_or(0));
    }
    return loudest;
  }

  qtk::ScopedVirtualScheduler loop;
};

TEST_F(GstEngineTest, ASineSentFromOneEngineIsHeardByTheOtherAndSilenceIsNot) {
  const test::TestSink toneSink("quatrima_media_tone", true);
  const test::TestSink silentSink("quatrima_media_silence", false);
  ASSERT_TRUE(toneSink.loaded() && silentSink.loaded());
  const std::string tone = toneSink.name();
  const std::string silence = silentSink.name();

  auto sender = makeGstMediaEngine(loopbackSettings());
  auto receiver = makeGstMediaEngine(loopbackSettings());
  // Processed as a voice capture, but without the noise suppressor: it learns a steady tone as
  // noise and takes it out within a second.
  const auto loud =
      await(sender->openMicrophone({.deviceId = tone + ".monitor", .noiseSuppression = false}), loop, "the tone microphone");
  const auto quiet = await(sender->openMicrophone({.deviceId = silence + ".monitor", .noiseSuppression = false}), loop,
                           "the silent microphone");
  ASSERT_TRUE(loud && quiet);

  EngineLink link(sender->createPeerConnection({}), receiver->createPeerConnection({}));
  auto audioSender = link.a().connection->addTrack((*loud)->tracks().front(), {(*loud)->id()});
  ASSERT_TRUE(link.negotiate(loop));
  ASSERT_TRUE(link.waitConnected(loop));
  ASSERT_TRUE(pumpUntil([&] { return !link.b().tracks.empty(); }, &loop, 10s)) << "no track arrived";
  const TrackEvent& event = link.b().tracks.front();
  ASSERT_EQ(event.streams.size(), 1u);
  EXPECT_EQ(event.streams.front()->id(), (*loud)->id());
  auto renderer = receiver->createAudioRenderer();
  renderer->setSource(event.streams.front());

  EXPECT_GT(loudestReceived(*link.b().connection, 3s), kSpeakingThreshold);
  // The sender's statistics in the shape the quality sampler reads.
  // The round trip needs the receiver's first report, which comes at the RTCP interval.
  auto sent = await(link.a().connection->getStats(), loop, "the sender's statistics");
  const auto roundTripKnown = [&] {
    const StatsReport* selected = sent ? selectedPair(*sent) : nullptr;
    return selected != nullptr && selected->values.contains("currentRoundTripTime");
  };
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       sent && !roundTripKnown() && std::chrono::steady_clock::now() < deadline;) {
    pumpFor(200ms, &loop);
    sent = await(link.a().connection->getStats(), loop, "the sender's statistics");
  }
  ASSERT_TRUE(sent);
  const StatsReport* pair = selectedPair(*sent);
  ASSERT_NE(pair, nullptr) << "no selected candidate pair";
  EXPECT_GT(pair->values.value("currentRoundTripTime", 0.0), 0.0) << pair->values.dump();
  EXPECT_LT(pair->values.value("currentRoundTripTime", 1.0), 0.5) << "seconds, not milliseconds";
  const StatsReport* local = reportWithId(*sent, pair->values.value("localCandidateId", ""));
  const StatsReport* remote = reportWithId(*sent, pair->values.value("remoteCandidateId", ""));
  ASSERT_TRUE(local && remote);
  EXPECT_EQ(local->type, "local-candidate");
  EXPECT_EQ(remote->type, "remote-candidate");
  EXPECT_EQ(local->values.value("candidateType", ""), "host");
  EXPECT_TRUE(sentCandidateHasPort(link.a(), local->values.value("port", 0))) << local->values.dump();
  EXPECT_TRUE(sentCandidateHasPort(link.b(), remote->values.value("port", 0))) << remote->values.dump();
  bool measuredSource = false;
  for (const StatsReport& report : *sent) {
    if (report.type == "outbound-rtp") {
      EXPECT_GT(report.values.value("packetsSent", 0), 0);
    }
    if (report.type == "media-source") measuredSource = report.values.value("audioLevel", 0.0) * 6 > kSpeakingThreshold;
  }
  EXPECT_TRUE(measuredSource) << "the sent tone's level is not in the statistics";

  ASSERT_TRUE(awaitDone(audioSender->replaceTrack((*quiet)->tracks().front()), loop, "switching to silence"));
  pumpFor(500ms, &loop);
  EXPECT_LT(loudestReceived(*link.b().connection, 2s), 0.01);

  // A sender that stops sending in the middle of the tone (as one in discontinuous transmission
  // does in silence): no packet reaches the receiver's meter, and the voice must still read as
  // silence, in the statistics and in the energy the speaking rule reads, well within a second.
  ASSERT_TRUE(awaitDone(audioSender->replaceTrack((*loud)->tracks().front()), loop, "switching to the tone"));
  EXPECT_GT(loudestReceived(*link.b().connection, 3s), kSpeakingThreshold);
  ASSERT_TRUE(awaitDone(audioSender->replaceTrack(nullptr), loop, "stopping the sender"));
  pumpFor(400ms, &loop);
  const AudioEnergy stopped = event.track->audioEnergy();
  EXPECT_LT(loudestReceived(*link.b().connection, 500ms), 0.01);
  const AudioEnergy later = event.track->audioEnergy();
  ASSERT_GT(later.seconds - stopped.seconds, 0.3) << "the silence is not counted";
  EXPECT_LT((later.total - stopped.total) / (later.seconds - stopped.seconds), kSpeakingThreshold * kSpeakingThreshold);
}

TEST_F(GstEngineTest, DataChannelsCarryTextAndBinaryBothWaysAndRefuseOversizedMessages) {
  auto first = makeGstMediaEngine(loopbackSettings());
  auto second = makeGstMediaEngine(loopbackSettings());
  EngineLink link(first->createPeerConnection({}), second->createPeerConnection({}));
  auto offered = link.a().connection->createDataChannel("files", {});
  std::vector<DataChannelMessage> atFirst;
  bool firstOpen = false;
  offered->setCallbacks({.onOpen = [&] { firstOpen = true; },
                         .onClose = {},
                         .onMessage = [&](const DataChannelMessage& message) { atFirst.push_back(message); },
                         .onBufferedAmountLow = {},
                         .onError = {}});
  ASSERT_TRUE(link.negotiate(loop));
  ASSERT_TRUE(link.waitConnected(loop));
  ASSERT_TRUE(pumpUntil([&] { return firstOpen && !link.b().channels.empty(); }, &loop, 10s))
      << "the channel did not open on both sides";
  auto answered = link.b().channels.front();
  EXPECT_EQ(answered->label(), "files");
  std::vector<DataChannelMessage> atSecond;
  answered->setCallbacks({.onOpen = {},
                          .onClose = {},
                          .onMessage = [&](const DataChannelMessage& message) { atSecond.push_back(message); },
                          .onBufferedAmountLow = {},
                          .onError = {}});
  ASSERT_TRUE(pumpUntil([&] { return answered->readyState() == DataChannelState::Open; }, &loop, 10s));

  std::vector<std::uint8_t> bytes(kMaxDataChannelMessageBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  bytes[10] = 0;  // binary, not text: a zero byte must survive
  EXPECT_TRUE(offered->sendText("merhaba çağrı"));
  EXPECT_TRUE(offered->sendBinary(bytes));
  EXPECT_TRUE(answered->sendText("yanıt"));
  std::vector<std::uint8_t> tooLarge(kMaxDataChannelMessageBytes + 1);
  EXPECT_FALSE(offered->sendBinary(tooLarge));
  ASSERT_TRUE(pumpUntil([&] { return atSecond.size() == 2 && atFirst.size() == 1; }, &loop, 10s))
      << "messages arrived: " << atSecond.size() << " and " << atFirst.size();
  EXPECT_FALSE(atSecond[0].binary);
  EXPECT_EQ(atSecond[0].data, "merhaba çağrı");
  EXPECT_TRUE(atSecond[1].binary);
  EXPECT_EQ(atSecond[1].data, std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(atFirst[0].binary);
  EXPECT_EQ(atFirst[0].data, "yanıt");
}

TEST_F(GstEngineTest, AChosenMicrophoneThatFailsFallsBackToTheDefaultWithAWarningAndStopReleasesIt) {
  std::vector<nlohmann::json> records;
  auto engine = makeGstMediaEngine(loopbackSettings(&records));
  const int before = test::streamsOfThisProcess("source-outputs");
  const auto stream = await(engine->openMicrophone({.deviceId = test::uniqueDeviceName("quatrima_no_such_microphone")}),
                            loop, "the microphone");
  ASSERT_TRUE(stream);
  EXPECT_TRUE((*stream)->tracks().front()->live());
  ASSERT_EQ(records.size(), 1u) << nlohmann::json(records).dump();
  EXPECT_EQ(records[0]["category"], "audio-device");
  EXPECT_EQ(records[0]["message"], "Seçili mikrofon açılamadı; varsayılan aygıt deneniyor.");
  EXPECT_EQ(records[0]["level"], "warning");
  EXPECT_FALSE(records[0]["details"].value("error", "").empty());
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), before + 1);

  (*stream)->stop();
  EXPECT_FALSE((*stream)->tracks().front()->live());
  EXPECT_EQ(test::streamsOfThisProcess("source-outputs"), before) << "the microphone stays captured";
}

TEST_F(GstEngineTest, TurnPasswordsNeverReachTheDiagnostics) {
  std::vector<nlohmann::json> records;
  auto engine = makeGstMediaEngine(loopbackSettings(&records));
  const nlohmann::json servers = nlohmann::json::parse(R"([
    {"urls": ["turn:127.0.0.1:3478?transport=udp", "turns:127.0.0.1:5349", "turn:other@127.0.0.1"],
     "username": "1700000000:user", "credential": "p@ss:w/rd-secret"},
    {"urls": "stun:127.0.0.1:3478"}])");
  auto connection = engine->createPeerConnection({servers});
  connection->setConfiguration({servers});
  const auto offer = await(connection->createOffer(), loop, "an offer");
  ASSERT_TRUE(offer && awaitDone(connection->setLocalDescription(*offer), loop, "the local offer"));
  pumpFor(500ms, &loop);
  ASSERT_FALSE(records.empty()) << "the unusable address was not recorded";
  const std::string recorded = nlohmann::json(records).dump();
  EXPECT_EQ(recorded.find("secret"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("p%40ss"), std::string::npos) << recorded;
  EXPECT_EQ(connection->configuration().iceServers, servers) << "the list is kept as the server sent it";
}

// A peer sees no video until the first video track; then one transceiver is added, and
// removing the track switches its feed off while the media line stays.
TEST_F(GstEngineTest, AVideoTrackAddsATransceiverOnFirstUseAndIsSwitchedOffInsteadOfRemoved) {
  auto first = makeGstMediaEngine(loopbackSettings());
  auto second = makeGstMediaEngine(loopbackSettings());
  const AudioCaptureRequest raw{.echoCancellation = false, .noiseSuppression = false, .autoGainControl = false,
                                .highpassFilter = false};
  const auto mic = await(first->openMicrophone(raw), loop, "the microphone");
  ASSERT_TRUE(mic);
  EngineLink link(first->createPeerConnection({}), second->createPeerConnection({}));
  link.a().connection->addTrack((*mic)->tracks().front(), {(*mic)->id()});
  ASSERT_TRUE(link.negotiate(loop));
  ASSERT_TRUE(link.waitConnected(loop));
  ASSERT_TRUE(pumpUntil([&] { return !link.b().tracks.empty(); }, &loop, 10s));
  EXPECT_EQ(link.a().connection->transceivers().size(), 1u);
  EXPECT_EQ(link.a().connection->localDescription()->sdp.find("m=video"), std::string::npos);

  const auto camera = await(first->openVideo({.kind = VideoSourceKind::TestPattern, .width = 320, .height = 240,
                                              .framesPerSecond = 15}),
                            loop, "the test pattern");
  ASSERT_TRUE(camera);
  auto video = link.a().connection->addTrack((*camera)->tracks().front(), {(*camera)->id()});
  ASSERT_TRUE(link.negotiate(loop)) << "renegotiating with a video line";
  ASSERT_TRUE(pumpUntil([&] { return link.b().tracks.size() == 2; }, &loop, 10s)) << "no video track arrived";
  const TrackEvent& arrived = link.b().tracks.back();
  EXPECT_EQ(arrived.track->kind(), MediaKind::Video);
  ASSERT_EQ(arrived.streams.size(), 1u);
  EXPECT_EQ(arrived.streams.front()->id(), (*camera)->id());

  link.a().connection->removeTrack(video);
  EXPECT_EQ(video->track(), nullptr);
  EXPECT_EQ(link.a().connection->transceivers().size(), 2u) << "the video line stays";
  const auto packetsSent = [&] {
    const auto reports = await(link.a().connection->getStats(), loop, "statistics");
    std::int64_t sent = 0;
    for (const StatsReport& report : reports.value_or(std::vector<StatsReport>{})) {
      if (report.type == "outbound-rtp" && report.values.value("ssrc", 0) != 0) sent += report.values.value("packetsSent", 0);
    }
    return sent;
  };
  pumpFor(300ms, &loop);
  const std::int64_t before = packetsSent();
  pumpFor(1s, &loop);
  // Audio goes on (about 50 packets a second); video at 15 frames a second would add more.
  EXPECT_LT(packetsSent() - before, 75);
}

// What crossing offers leave to the voice mesh: webrtcbin takes no remote offer over its own and
// cannot roll its offer back, so the side that yields closes its connection and answers the kept
// offer from a new one; candidates of the closed connection that reach the other side change
// nothing.
TEST_F(GstEngineTest, CrossingOffersResolveByTheYieldingSideRebuildingItsConnection) {
  auto first = makeGstMediaEngine(loopbackSettings());
  auto second = makeGstMediaEngine(loopbackSettings());
  const AudioCaptureRequest raw{.echoCancellation = false, .noiseSuppression = false, .autoGainControl = false,
                                .highpassFilter = false};
  const auto firstMic = await(first->openMicrophone(raw), loop, "the first microphone");
  const auto secondMic = await(second->openMicrophone(raw), loop, "the second microphone");
  ASSERT_TRUE(firstMic && secondMic);
  auto kept = first->createPeerConnection({});
  auto yielding = second->createPeerConnection({});
  std::vector<IceCandidate> fromKept;
  std::vector<IceCandidate> fromYielding;
  kept->setCallbacks({.onIceCandidate = [&](const std::optional<IceCandidate>& c) {
    if (c) fromKept.push_back(*c);
  }});
  yielding->setCallbacks({.onIceCandidate = [&](const std::optional<IceCandidate>& c) {
    if (c) fromYielding.push_back(*c);
  }});
  kept->addTrack((*firstMic)->tracks().front(), {(*firstMic)->id()});
  yielding->addTrack((*secondMic)->tracks().front(), {(*secondMic)->id()});
  const auto keptOffer = await(kept->createOffer(), loop, "the kept offer");
  const auto yieldingOffer = await(yielding->createOffer(), loop, "the yielding offer");
  ASSERT_TRUE(keptOffer && yieldingOffer);
  ASSERT_TRUE(awaitDone(kept->setLocalDescription(*keptOffer), loop, "the kept local offer"));
  ASSERT_TRUE(awaitDone(yielding->setLocalDescription(*yieldingOffer), loop, "the yielding local offer"));
  ASSERT_TRUE(pumpUntil([&] { return !fromYielding.empty(); }, &loop, 10s)) << "no candidate of the yielding offer";

  const auto crossing = yielding->setRemoteDescription(*keptOffer);
  ASSERT_TRUE(pumpUntil([&] { return crossing.isReady(); }, &loop, 10s));
  EXPECT_TRUE(crossing.hasError()) << "a remote offer over a local one";
  const auto rollback = yielding->setLocalDescription({"rollback", ""});
  ASSERT_TRUE(pumpUntil([&] { return rollback.isReady(); }, &loop, 10s));
  EXPECT_TRUE(rollback.hasError()) << "a rollback of the local offer";

  ASSERT_TRUE(awaitDone(yielding->close(), loop, "closing the yielding connection"));
  const std::vector<IceCandidate> keptSoFar = fromKept;
  EngineLink link(kept, second->createPeerConnection({}));
  link.b().connection->addTrack((*secondMic)->tracks().front(), {(*secondMic)->id()});
  ASSERT_TRUE(awaitDone(link.b().connection->setRemoteDescription(*keptOffer), loop, "the kept offer on the new connection"));
  for (const IceCandidate& candidate : keptSoFar) {
    EXPECT_TRUE(awaitDone(link.b().connection->addIceCandidate(candidate), loop, "an earlier candidate of the kept offer"));
  }
  const auto answer = await(link.b().connection->createAnswer(), loop, "the answer");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(awaitDone(link.b().connection->setLocalDescription(*answer), loop, "the local answer"));
  ASSERT_TRUE(awaitDone(kept->setRemoteDescription(*answer), loop, "the answer of the new connection"));
  for (const IceCandidate& candidate : fromYielding) {
    EXPECT_TRUE(awaitDone(kept->addIceCandidate(candidate), loop, "a candidate of the closed connection"));
  }
  EXPECT_TRUE(link.waitConnected(loop));
  EXPECT_TRUE(pumpUntil([&] { return !link.b().tracks.empty(); }, &loop, 10s)) << "no audio track on the new connection";
}

// A received voice played into the room comes back through the microphone; a capture that
// cancels echo hears the output's mix before its echo and takes it out, while a capture without
// cancelling on the same room hears it at full level.
TEST_F(GstEngineTest, AReceivedVoicePlayedIntoTheRoomIsCancelledFromTheMicrophone) {
  const test::TestSink farEnd("quatrima_echo_far", false);
  const test::TestSink room("quatrima_echo_room", false);
  ASSERT_TRUE(farEnd.loaded() && room.loaded());
  auto sender = makeGstMediaEngine(loopbackSettings());
  auto receiver = makeGstMediaEngine(loopbackSettings());
  const NoisePlayer voice(farEnd.name());
  ASSERT_TRUE(voice.playing());
  const AudioCaptureRequest raw{.echoCancellation = false, .noiseSuppression = false, .autoGainControl = false,
                                .highpassFilter = false};
  AudioCaptureRequest farMic = raw;
  farMic.deviceId = farEnd.monitor();
  AudioCaptureRequest plainMic = raw;
  plainMic.deviceId = room.monitor();
  AudioCaptureRequest cancellingMic = plainMic;
  cancellingMic.echoCancellation = true;
  const auto sent = await(sender->openMicrophone(farMic), loop, "the far end's microphone");
  const auto plain = await(receiver->openMicrophone(plainMic), loop, "the microphone without cancelling");
  const auto cancelling = await(receiver->openMicrophone(cancellingMic), loop, "the cancelling microphone");
  ASSERT_TRUE(sent && plain && cancelling);

  EngineLink link(sender->createPeerConnection({}), receiver->createPeerConnection({}));
  link.a().connection->addTrack((*sent)->tracks().front(), {(*sent)->id()});
  ASSERT_TRUE(link.negotiate(loop));
  ASSERT_TRUE(link.waitConnected(loop));
  ASSERT_TRUE(pumpUntil([&] { return !link.b().tracks.empty(); }, &loop, 10s)) << "no track arrived";
  auto renderer = receiver->createAudioRenderer();
  renderer->setSource(link.b().tracks.front().streams.front());
  ASSERT_TRUE(awaitDone(renderer->setOutputDevice(room.name()), loop, "playing into the room"));

  // The canceller adapts within a few seconds of hearing the far end.
  pumpFor(4s, &loop);
  const auto& plainTrack = *(*plain)->tracks().front();
  const auto& cancellingTrack = *(*cancelling)->tracks().front();
  const AudioEnergy plainFrom = plainTrack.audioEnergy();
  const AudioEnergy cancellingFrom = cancellingTrack.audioEnergy();
  pumpFor(3s, &loop);
  const double echo = meanSquareBetween(plainFrom, plainTrack.audioEnergy());
  const double left = meanSquareBetween(cancellingFrom, cancellingTrack.audioEnergy());
  std::printf("echo mean square %.3g, after cancelling %.3g (%.1f dB less)\n", echo, left,
              10 * std::log10(echo / std::max(left, 1e-12)));
  ASSERT_GT(echo, kSpeakingThreshold * kSpeakingThreshold) << "the room did not hear the received voice";
  // Measured: 0.3 dB when the canceller heard the mix only as it played (too late for it), 9 to
  // 58 dB once it hears the mix as the mixer hands it on (the library's own adaptation varies).
  EXPECT_LT(left, echo / 4) << "less than 6 dB of the echo cancelled";
}

// What the output waits for is the jitter buffer's delay and one mixer block, at any jitter
// buffer: nothing else in it (the silent source's buffers, an echo probe) may delay every voice.
// A released probe leaves the output's stream, which plays on without it.
TEST_F(GstEngineTest, TheOutputWaitsTheJitterBufferAndOneBlockWithAndWithoutEchoProbes) {
  gst_init(nullptr, nullptr);
  for (const int jitterMs : {40, 20, 10}) {
    SCOPED_TRACE(jitterMs);
    const std::string name = "qlatency" + std::to_string(jitterMs);
    auto pipeline = std::make_shared<gst::EnginePipeline>(
        gst::LoopPoster([](const std::string&, const std::string&, const std::string&, const nlohmann::json&) {}), name,
        jitterMs);
    auto output = pipeline->output();
    GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline->bin()), (name + "-out1-queue").c_str());
    ASSERT_NE(queue, nullptr);
    GstPad* input = gst_element_get_static_pad(queue, "sink");
    // What the queue's input declares once the silent source plays (it answers nothing before).
    const auto declared = [&] {
      GstClockTime least = GST_CLOCK_TIME_NONE;
      pumpUntil(
          [&] {
            GstQuery* query = gst_query_new_latency();
            if (gst_pad_peer_query(input, query)) gst_query_parse_latency(query, nullptr, &least, nullptr);
            gst_query_unref(query);
            return GST_CLOCK_TIME_IS_VALID(least) && least > 0;
          },
          &loop, 5s);
      return GST_CLOCK_TIME_IS_VALID(least) ? static_cast<gint64>(least / GST_USECOND) : -1;
    };
    const gint64 expected = jitterMs * 1000 + gst::kMixerBlockUs;
    const auto gone = [&](const std::string& probe) {
      return pumpUntil(
          [&] {
            GstElement* left = gst_bin_get_by_name(GST_BIN(pipeline->bin()), probe.c_str());
            if (left != nullptr) gst_object_unref(left);
            return left == nullptr;
          },
          &loop, 5s);
    };
    // Two cancelling captures: two probes, one after the other in the stream.
    const std::string first = output->acquireEchoProbe();
    const std::string second = output->acquireEchoProbe();
    EXPECT_EQ(declared(), expected) << "with two echo probes";
    output->releaseEchoProbe(first);
    EXPECT_TRUE(gone(first)) << "the released probe is still in the pipeline";
    EXPECT_EQ(declared(), expected) << "with the second probe";
    output->releaseEchoProbe(second);
    EXPECT_TRUE(gone(second)) << "the last released probe is still in the pipeline";
    EXPECT_EQ(declared(), expected) << "without a probe";
    gst_object_unref(input);
    gst_object_unref(queue);
  }
}

}  // namespace
}  // namespace quatrima::media
