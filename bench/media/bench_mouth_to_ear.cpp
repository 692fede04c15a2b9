// Mouth-to-ear delay of voice on loopback. Tone bursts play into a "mouth" sink whose monitor is
// the sender's microphone; the receiver plays into an "ear" sink. One meter pipeline records both
// monitors on one clock and takes each burst's onset on both: the difference is the delay.
// Cases: engine to engine, and the floor, a bare GStreamer pipeline with the same Opus settings
// (without DTX: a bare receiver resynchronises after every gap), jitter-buffer latency, sound
// server buffers and playback placement (gst_latency.h) over UDP; and with a libwebrtc peer
// (headless Chromium, its microphone the mouth's monitor and its default output the ear) both
// ways. Run in the test session (PulseAudio); BENCH_CASE=floor, engine, from-libwebrtc or
// to-libwebrtc runs one case alone; BENCH_JITTER_MS=<ms> sets another jitter-buffer latency for every case;
// BENCH_TIMING=samples times the meters by their sample counts instead of their timestamps;
// BENCH_VERBOSE=1 also prints every onset and how much sound each monitor delivered:
//   dbus-run-session -- ./scripts/test-session.sh build --run $PWD/build/bin/bench_mouth_to_ear
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/media/gst_latency.h"
#include "app/services/media/gst_media_engine.h"
#include "bench_audio.h"
#include "media/engine_link.h"
#include "tests/support/chromium_page.h"
#include "tests/support/libwebrtc_peer.h"
#include "tests/support/loop_pump.h"

using namespace std::chrono_literals;
using quatrima::test::pumpFor;
using quatrima::test::pumpUntil;

namespace {
using namespace quatrima::media::gst;
using namespace quatrima::bench;

constexpr int kBursts = 12;
constexpr auto kBurstOn = 200ms;
constexpr auto kBurstPeriod = 1000ms;
constexpr auto kSettle = 4000ms;

struct Measurement {
  GstElement* meter = nullptr;
  GstElement* tone = nullptr;
  // Timed by the buffers' timestamps, from the end of the settling: a monitor read on a loaded
  // machine loses samples (measured: 1.1 s of 15 s, not marked as a gap), and counting them
  // would shift every later onset and pair it with the wrong burst. BENCH_TIMING=samples
  // counts samples instead, for comparison.
  static bool byTimestamps() {
    const char* timing = std::getenv("BENCH_TIMING");
    return timing == nullptr || std::string(timing) != "samples";
  }
  OnsetMeter mouth{byTimestamps()};
  OnsetMeter ear{byTimestamps()};

  Measurement(const std::string& mouthSink, const std::string& earSink) {
    meter = launch(meterBranch(mouthSink, "mouth") + meterBranch(earSink, "ear"));
    mouth.attach(meter, "mouth");
    ear.attach(meter, "ear");
    tone = launch("audiotestsrc is-live=true wave=sine freq=1000 volume=0.5 ! volume name=gate mute=true ! pulsesink device=" +
                  mouthSink + " buffer-time=20000 latency-time=5000");
    gst_element_set_state(meter, GST_STATE_PLAYING);
    gst_element_set_state(tone, GST_STATE_PLAYING);
  }
  ~Measurement() {
    gst_element_set_state(tone, GST_STATE_NULL);
    gst_element_set_state(meter, GST_STATE_NULL);
    gst_object_unref(tone);
    gst_object_unref(meter);
  }

  // Plays the bursts and pairs each mouth onset with the first ear onset after it.
  std::vector<double> delaysMs(qtk::VirtualScheduler& loop) {
    GstElement* gate = gst_bin_get_by_name(GST_BIN(tone), "gate");
    // Both sides settle; the first onsets are not counted. For about 2 s after a capture first
    // reads a new sink's monitor, the sound server delivers it in fits (measured: 12.5 s of
    // samples in 14.5 s), and a monitor that a player joins jumps its timestamps ahead
    // (measured: 1.85 s) with no sample missing: both happen while the pipelines start.
    pumpFor(kSettle, &loop);
    {
      std::scoped_lock lock(mouth.mutex, ear.mutex);
      mouth.restart();
      ear.restart();
    }
    for (int i = 0; i < kBursts; ++i) {
      g_object_set(gate, "mute", FALSE, nullptr);
      pumpFor(kBurstOn, &loop);
      g_object_set(gate, "mute", TRUE, nullptr);
      pumpFor(kBurstPeriod - kBurstOn, &loop);
    }
    pumpFor(3000ms, &loop);  // the last burst reaches both meters even when a monitor runs late
    gst_object_unref(gate);
    std::vector<double> delays;
    std::scoped_lock lock(mouth.mutex, ear.mutex);
    if (std::getenv("BENCH_VERBOSE") != nullptr) {
      for (auto [name, list] : {std::pair{"mouth", &mouth.onsets}, std::pair{"ear", &ear.onsets}}) {
        std::printf("  %s onsets:", name);
        for (const double at : *list) std::printf(" %.0f", (at - (mouth.onsets.empty() ? 0 : mouth.onsets.front())) / 1e6);
        std::printf("\n");
      }
      for (auto* m : {&mouth, &ear}) {
        std::printf("  samples %.2f s, pts span %.2f s\n", m->samples / 48000, (m->lastPts - m->firstPts) / 1e9);
      }
    }
    // Each burst with the first sound heard after it and before the next burst: a loaded
    // machine can delay one by more than any fixed window short of the period.
    for (std::size_t i = 0; i < mouth.onsets.size(); ++i) {
      const double said = mouth.onsets[i];
      const double next = i + 1 < mouth.onsets.size() ? mouth.onsets[i + 1] : said + 1e9 * kBurstPeriod.count() / 1000.0;
      for (const double heard : ear.onsets) {
        if (heard > said && heard < next) {
          delays.push_back((heard - said) / 1e6);
          break;
        }
      }
    }
    return delays;
  }
};

void report(const char* name, const std::vector<double>& delays) {
  std::printf("%-34s median %6.1f ms  (%zu of %d bursts", name, median(delays), delays.size(), kBursts);
  if (!delays.empty()) {
    std::printf(", %.1f..%.1f", *std::min_element(delays.begin(), delays.end()), *std::max_element(delays.begin(), delays.end()));
  }
  std::printf(")\n");
}

// An engine that gathers on 127.0.0.1 only, with the jitter buffer measured.
std::shared_ptr<quatrima::media::MediaEngine> loopbackEngine(int latencyMs) {
  quatrima::media::MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  settings.jitterBufferLatencyMs = latencyMs;
  return quatrima::media::makeGstMediaEngine(settings);
}

std::vector<double> engineToEngine(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear,
                                   int latencyMs) {
  auto sender = loopbackEngine(latencyMs);
  auto receiver = loopbackEngine(latencyMs);
  const auto mic = quatrima::test::await(sender->openMicrophone({.deviceId = mouth + ".monitor"}), loop, "microphone");
  if (!mic) std::exit(1);
  quatrima::test::EngineLink link(sender->createPeerConnection({}), receiver->createPeerConnection({}));
  link.a().connection->addTrack((*mic)->tracks().front(), {(*mic)->id()});
  if (!link.negotiate(loop) || !link.waitConnected(loop)) std::exit(1);
  pumpUntil([&] { return !link.b().tracks.empty(); }, &loop, 10s);
  auto renderer = receiver->createAudioRenderer();
  renderer->setSource(link.b().tracks.front().streams.front());
  (void)renderer->setOutputDevice(ear);
  Measurement measurement(mouth, ear);
  return measurement.delaysMs(loop);
}

// One engine connection with a libwebrtc peer in a Chromium page whose microphone is the
// mouth's monitor (through a source of its own, one hop more than the engine's capture) and
// whose default output is the ear. The exits end a run that cannot
// measure anything, as the engine-to-engine case does.
struct LibwebrtcLink {
  MonitorSource mouthSource;
  quatrima::test::ChromiumPage page;
  quatrima::test::LibwebrtcPeer peer;
  std::shared_ptr<quatrima::media::PeerConnection> connection;
  bool connected = false;
  std::vector<quatrima::media::TrackEvent> tracks;

  LibwebrtcLink(qtk::VirtualScheduler& loop, quatrima::media::MediaEngine& engine, const std::string& mouth,
                const std::string& ear, quatrima::test::LibwebrtcPeer::Voice voice)
      : mouthSource(mouth), peer(page, &loop) {
    std::string error;
    if (mouthSource.name().empty()) fail("no source for the mouth's monitor");
    page.useSoundDevices(ear);
    if (!page.start(&loop, error) || !peer.setUp(voice, error, mouthSource.name())) fail(error);
    connection = engine.createPeerConnection({});
    quatrima::media::PeerConnectionCallbacks callbacks;
    callbacks.onIceCandidate = [this](const std::optional<quatrima::media::IceCandidate>& candidate) {
      if (candidate) peer.addEngineCandidate(*candidate);
    };
    callbacks.onConnectionStateChange = [this](quatrima::media::PeerConnectionState state) {
      connected = state == quatrima::media::PeerConnectionState::Connected;
    };
    callbacks.onTrack = [this](const quatrima::media::TrackEvent& event) { tracks.push_back(event); };
    connection->setCallbacks(std::move(callbacks));
  }
  ~LibwebrtcLink() {
    if (connection) (void)connection->close();
  }

  static void fail(const std::string& error) {
    std::fprintf(stderr, "libwebrtc peer: %s\n", error.c_str());
    std::exit(1);
  }
  void connect() {
    std::string error;
    if (!peer.connect(*connection, [this] { return connected; }, error)) fail(error);
  }
};

std::vector<double> libwebrtcToEngine(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear,
                                      int latencyMs) {
  auto receiver = loopbackEngine(latencyMs);
  LibwebrtcLink link(loop, *receiver, mouth, ear, quatrima::test::LibwebrtcPeer::Voice::Microphone);
  std::string error;
  const auto offer = link.peer.offer(false, error);
  if (!offer) LibwebrtcLink::fail(error);
  if (!quatrima::test::awaitDone(link.connection->setRemoteDescription({"offer", *offer}), loop, "the page's offer")) {
    std::exit(1);
  }
  const auto answer = quatrima::test::await(link.connection->createAnswer(), loop, "the engine's answer");
  if (!answer || !quatrima::test::awaitDone(link.connection->setLocalDescription(*answer), loop, "the answer set") ||
      !link.peer.acceptAnswer(answer->sdp, error)) {
    LibwebrtcLink::fail("the engine's answer: " + error);
  }
  link.connect();
  if (!pumpUntil([&] { return !link.tracks.empty() && !link.tracks.front().streams.empty(); }, &loop, 10s)) {
    LibwebrtcLink::fail("no track from the page");
  }
  auto renderer = receiver->createAudioRenderer();
  renderer->setSource(link.tracks.front().streams.front());
  (void)renderer->setOutputDevice(ear);
  Measurement measurement(mouth, ear);
  return measurement.delaysMs(loop);
}

// What libwebrtc's receiver did with the engine's voice: the delay its jitter buffer added (on
// average and its target at the end), the jitter it saw, and the time it stretched or squeezed.
// This is the receiver's share of the delay, apart from the engine's.
void printReceiverStats(quatrima::test::LibwebrtcPeer& peer) {
  std::string error;
  const auto stats = peer.run(R"((async () => {
    let r = null;
    (await q.pc.getStats()).forEach(s => { if (s.type === 'inbound-rtp' && s.kind === 'audio') r = s; });
    if (!r) return 'no inbound audio';
    const ms = (total, count) => count ? (1000 * total / count).toFixed(1) : 'n/a';
    return `received ${r.packetsReceived}, jitter buffer ${ms(r.jitterBufferDelay, r.jitterBufferEmittedCount)} ms on average, target ` +
      `${ms(r.jitterBufferTargetDelay, r.jitterBufferEmittedCount)} ms, jitter ${(1000 * r.jitter).toFixed(1)} ms, ` +
      `lost ${r.packetsLost} of ${r.packetsReceived}, concealed ${(r.concealedSamples / 48).toFixed(0)} ms, ` +
      `stretched ${(r.insertedSamplesForDeceleration / 48).toFixed(0)} ms, squeezed ${(r.removedSamplesForAcceleration / 48).toFixed(0)} ms`;
  })())",
                              error);
  std::printf("  libwebrtc's receiver: %s\n", stats ? stats->dump().c_str() : error.c_str());
}

std::vector<double> engineToLibwebrtc(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear,
                                      int latencyMs) {
  auto sender = loopbackEngine(latencyMs);
  const auto mic = quatrima::test::await(sender->openMicrophone({.deviceId = mouth + ".monitor"}), loop, "microphone");
  if (!mic) std::exit(1);
  LibwebrtcLink link(loop, *sender, mouth, ear, quatrima::test::LibwebrtcPeer::Voice::None);
  const auto voice = link.connection->addTrack((*mic)->tracks().front(), {(*mic)->id()});
  // Nothing is sent until the page plays: its output starts about a second after the track
  // arrives, and libwebrtc's jitter buffer keeps what came before and drains it only slowly
  // (measured: 1.6 s held on average over the run, 1.3 s squeezed out). That is the page's
  // start, not the voice path's delay.
  if (!quatrima::test::awaitDone(voice->replaceTrack(nullptr), loop, "the sender held back")) std::exit(1);
  const auto offer = quatrima::test::await(link.connection->createOffer(), loop, "the engine's offer");
  std::string error;
  if (!offer || !quatrima::test::awaitDone(link.connection->setLocalDescription(*offer), loop, "the offer set")) std::exit(1);
  const auto answer = link.peer.answer(offer->sdp, error);
  if (!answer || !quatrima::test::awaitDone(link.connection->setRemoteDescription({"answer", *answer}), loop, "the answer")) {
    LibwebrtcLink::fail("the page's answer: " + error);
  }
  link.connect();
  const bool playing = pumpUntil(
      [&] {
        std::string ignored;
        const auto time = link.peer.run("q.player ? q.player.currentTime : 0", ignored);
        return time && time->is_number() && time->get<double>() > 1.0;
      },
      &loop, 20s);
  if (!playing) LibwebrtcLink::fail("the page did not start playing");
  if (!quatrima::test::awaitDone(voice->replaceTrack((*mic)->tracks().front()), loop, "the sender's voice")) std::exit(1);
  if (std::getenv("BENCH_VERBOSE") != nullptr) {
    for (int i = 0; i < 3; ++i) {
      pumpFor(500ms, &loop);
      printReceiverStats(link.peer);
    }
  }
  std::vector<double> delays;
  {
    Measurement measurement(mouth, ear);
    delays = measurement.delaysMs(loop);
  }
  if (std::getenv("BENCH_VERBOSE") != nullptr) printReceiverStats(link.peer);
  return delays;
}

// The element named `name` in `pipeline` (the pipeline keeps the reference).
GstElement* byName(GstElement* pipeline, const char* name) {
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
  gst_object_unref(element);
  return element;
}

// Reckons `pipeline`'s delay again whenever an element asks, as the engine's pipeline does; the
// bus watch's id.
guint reckonLatencyOnRequest(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  const guint watch = gst_bus_add_watch(
      bus,
      +[](GstBus*, GstMessage* message, gpointer data) -> gboolean {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) gst_bin_recalculate_latency(GST_BIN(data));
        return G_SOURCE_CONTINUE;
      },
      pipeline);
  gst_object_unref(bus);
  return watch;
}

std::vector<double> bareFloor(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear, int latencyMs) {
  const std::string port = "50" + std::to_string(100 + (getpid() % 800));
  // The microphone, the encoder and the sound server's buffers as the engine sets them; the
  // packets leave at once (the engine's connection sends them as they come).
  GstElement* send = launch("pulsesrc name=capture device=" + mouth + ".monitor ! audioconvert ! audioresample ! "
                            "audio/x-raw,format=S16LE,rate=48000,channels=1 ! opusenc name=encoder ! rtpopuspay pt=111 ! "
                            "udpsink sync=false host=127.0.0.1 port=" + port);
  configureVoiceCapture(byName(send, "capture"));
  configureVoiceEncoder(byName(send, "encoder"));
  g_object_set(byName(send, "encoder"), "dtx", FALSE, nullptr);
  GstElement* receive = launch("udpsrc port=" + port +
                               " caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\" ! "
                               "rtpjitterbuffer do-lost=true latency=" + std::to_string(latencyMs) +
                               " ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! pulsesink name=playback device=" +
                               ear + " async=false");
  configureVoicePlayback(byName(receive, "playback"));
  // The receiver plays with the delay its elements declare, the jitter buffer's included, as the
  // engine does: a sink that joins without waiting for preroll was never told that delay, and
  // played every packet the moment it arrived.
  const guint latencyWatch = reckonLatencyOnRequest(receive);
  // On the monotonic clock, as the engine's pipeline.
  useMonotonicClock(send);
  useMonotonicClock(receive);
  gst_element_set_state(receive, GST_STATE_PLAYING);
  gst_element_set_state(send, GST_STATE_PLAYING);
  std::vector<double> delays;
  {
    Measurement measurement(mouth, ear);
    delays = measurement.delaysMs(loop);
  }
  g_source_remove(latencyWatch);
  gst_element_set_state(send, GST_STATE_NULL);
  gst_element_set_state(receive, GST_STATE_NULL);
  gst_object_unref(send);
  gst_object_unref(receive);
  return delays;
}

// Each new sink gets a player and a reader once before anything is measured, so that the first
// case measured does not also carry the sinks' first use (their monitors came up to 2 s short of
// samples while the first streams joined).
void warmUp(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear) {
  std::string description;
  for (const auto& sink : {mouth, ear}) {
    description += "audiotestsrc is-live=true wave=silence ! pulsesink device=" + sink + " pulsesrc device=" + sink +
                   ".monitor ! fakesink ";
  }
  GstElement* pipeline = launch(description);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  pumpFor(3000ms, &loop);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  qtk::ScopedVirtualScheduler loop;
  const NullSink mouthSink("bench_mouth");
  const NullSink earSink("bench_ear");
  const std::string& mouth = mouthSink.name();
  const std::string& ear = earSink.name();
  if (mouth.empty() || ear.empty()) {
    std::fprintf(stderr, "no PulseAudio: run inside the test session\n");
    return 1;
  }
  // BENCH_JITTER_MS measures another jitter-buffer latency (the engine's default otherwise).
  const char* jitter = std::getenv("BENCH_JITTER_MS");
  const int latency = jitter != nullptr ? std::atoi(jitter) : quatrima::media::kDefaultJitterBufferLatencyMs;
  std::printf("mouth-to-ear on loopback, jitter buffer %d ms, %d bursts each\n", latency, kBursts);
  warmUp(loop, mouth, ear);
  const char* only = std::getenv("BENCH_CASE");
  const auto wanted = [only](const char* name) { return only == nullptr || std::string(only) == name; };
  std::vector<double> floor, engines;
  if (wanted("floor")) {
    floor = bareFloor(loop, mouth, ear, latency);
    report("floor: bare Opus over UDP", floor);
  }
  if (wanted("engine")) {
    engines = engineToEngine(loop, mouth, ear, latency);
    report("engine to engine", engines);
  }
  std::vector<double> fromLibwebrtc, toLibwebrtc;
  const bool chromium = !quatrima::test::ChromiumPage::program().empty();
  if (!chromium && (wanted("from-libwebrtc") || wanted("to-libwebrtc"))) std::printf("no chromium: the libwebrtc cases are skipped\n");
  if (chromium && wanted("from-libwebrtc")) {
    fromLibwebrtc = libwebrtcToEngine(loop, mouth, ear, latency);
    report("libwebrtc to engine", fromLibwebrtc);
  }
  if (chromium && wanted("to-libwebrtc")) {
    toLibwebrtc = engineToLibwebrtc(loop, mouth, ear, latency);
    report("engine to libwebrtc", toLibwebrtc);
  }
  const double base = median(floor);
  std::printf("floor %.1f ms\n", base);
  std::printf("engine to engine    %6.1f ms, ratio %.2f (goals: <= 80 ms, <= 1.2x the floor)\n", median(engines),
              median(engines) / base);
  std::printf("libwebrtc to engine %6.1f ms, ratio %.2f (goals: <= 80 ms, <= 1.2x the floor)\n", median(fromLibwebrtc),
              median(fromLibwebrtc) / base);
  std::printf("engine to libwebrtc %6.1f ms, ratio %.2f (goals: <= 90 ms, <= 1.2x the floor)\n", median(toLibwebrtc),
              median(toLibwebrtc) / base);
  return 0;
}
