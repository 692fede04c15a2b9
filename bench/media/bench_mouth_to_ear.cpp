// Mouth-to-ear delay of voice on loopback. Tone bursts play into a "mouth" sink whose monitor is
// the sender's microphone; the receiver plays into an "ear" sink. One meter pipeline records both
// monitors on one clock and takes each burst's onset on both: the difference is the delay.
// Cases: engine to engine, and the floor, a bare GStreamer pipeline with the same Opus settings
// (without DTX: a bare receiver resynchronises after every gap), jitter-buffer latency and sound
// server buffers (gst_latency.h) over UDP. Run in the test session (PulseAudio); BENCH_CASE=floor
// or BENCH_CASE=engine runs one case alone; BENCH_VERBOSE=1 also prints every onset and how much
// sound each monitor delivered:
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
  OnsetMeter mouth;
  OnsetMeter ear;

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
    // samples in 14.5 s), which shifted and dropped onsets of a pipeline started just before.
    pumpFor(kSettle, &loop);
    {
      std::scoped_lock lock(mouth.mutex, ear.mutex);
      mouth.onsets.clear();
      ear.onsets.clear();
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
    for (const double said : mouth.onsets) {
      for (const double heard : ear.onsets) {
        if (heard > said && heard - said < 600e6) {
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

std::vector<double> engineToEngine(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear,
                                   int latencyMs) {
  quatrima::media::MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  settings.jitterBufferLatencyMs = latencyMs;
  auto sender = quatrima::media::makeGstMediaEngine(settings);
  auto receiver = quatrima::media::makeGstMediaEngine(settings);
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

std::vector<double> bareFloor(qtk::VirtualScheduler& loop, const std::string& mouth, const std::string& ear, int latencyMs) {
  const std::string port = "50" + std::to_string(100 + (getpid() % 800));
  // The sound server's buffers as the engine sets them.
  GstElement* send = launch("pulsesrc device=" + mouth + ".monitor buffer-time=" + std::to_string(kCaptureBufferUs) +
                            " latency-time=" + std::to_string(kCaptureSegmentUs) + " provide-clock=false ! "
                            "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc audio-type=voice "
                            "bitrate=32000 inband-fec=true frame-size=20 ! rtpopuspay pt=111 ! udpsink host=127.0.0.1 port=" +
                            port);
  GstElement* receive = launch("udpsrc port=" + port +
                               " caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\" ! "
                               "rtpjitterbuffer do-lost=true latency=" + std::to_string(latencyMs) +
                               " ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! pulsesink device=" + ear +
                               " buffer-time=" + std::to_string(kPlaybackBufferUs) + " latency-time=" +
                               std::to_string(kPlaybackSegmentUs) + " async=false");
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
  const int latency = quatrima::media::kDefaultJitterBufferLatencyMs;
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
  std::printf("engine to engine %.1f ms, floor %.1f ms, ratio %.2f (goals: <= 80 ms, <= 1.2x the floor)\n",
              median(engines), median(floor), median(engines) / median(floor));
  return 0;
}
