// Mouth-to-ear delay of voice on loopback. Tone bursts play into a "mouth" sink whose monitor is
// the sender's microphone; the receiver plays into an "ear" sink. One meter pipeline records both
// monitors on one clock and takes each burst's onset on both: the difference is the delay.
// Cases: engine to engine, and the floor, a bare GStreamer pipeline with the same Opus settings
// (without DTX: a bare receiver resynchronises after every gap) and jitter-buffer latency over UDP.
// Run in the test session (PulseAudio); BENCH_VERBOSE=1 also prints every onset and how much sound
// each monitor delivered:
//   dbus-run-session -- ./scripts/test-session.sh build --run $PWD/build/bin/bench_mouth_to_ear
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/media/gst_media_engine.h"
#include "media/engine_link.h"
#include "tests/support/loop_pump.h"

using namespace std::chrono_literals;
using quatrima::test::pumpFor;
using quatrima::test::pumpUntil;

namespace {

constexpr int kBursts = 12;
constexpr auto kBurstOn = 200ms;
constexpr auto kBurstPeriod = 1000ms;
constexpr auto kSettle = 4000ms;

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

GstElement* launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    std::fprintf(stderr, "pipeline: %s\n", error->message);
    std::exit(1);
  }
  return pipeline;
}

// Onsets (pipeline running time, ns) of sound after at least 300 ms of quiet, per appsink.
struct OnsetMeter {
  std::mutex mutex;
  std::vector<double> onsets;
  double quietSince = 0;
  bool loud = false;
  double samples = 0, firstPts = -1, lastPts = 0;

  static GstFlowReturn onSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<OnsetMeter*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer != nullptr && GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* samples = reinterpret_cast<const int16_t*>(map.data);
      const std::size_t count = map.size / 2;
      const double pts = static_cast<double>(GST_BUFFER_PTS(buffer));
      std::lock_guard lock(self->mutex);
      if (self->firstPts < 0) self->firstPts = pts;
      self->lastPts = pts;
      // Time by the samples counted since the first buffer: a monitor whose stream a player
      // joins can jump its timestamps ahead (measured: 1.9 s) without a sample missing.
      const double start = self->firstPts + self->samples * 1e9 / 48000.0;
      self->samples += static_cast<double>(count);
      for (std::size_t i = 0; i < count; ++i) {
        const double at = start + static_cast<double>(i) * 1e9 / 48000.0;
        const bool above = std::abs(samples[i]) > 3000;
        if (above && !self->loud && at - self->quietSince > 300e6) self->onsets.push_back(at);
        if (above) {
          self->loud = true;
          self->quietSince = at;
        } else if (self->loud && at - self->quietSince > 20e6) {
          self->loud = false;
        }
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
};

struct Measurement {
  GstElement* meter = nullptr;
  GstElement* tone = nullptr;
  OnsetMeter mouth;
  OnsetMeter ear;

  Measurement(const std::string& mouthSink, const std::string& earSink) {
    const std::string format = "audio/x-raw,format=S16LE,rate=48000,channels=1";
    meter = launch("pulsesrc device=" + mouthSink + ".monitor latency-time=5000 ! audioconvert ! audioresample ! " +
                   format + " ! appsink name=mouth emit-signals=true sync=false " + "pulsesrc device=" + earSink +
                   ".monitor latency-time=5000 ! audioconvert ! audioresample ! " + format +
                   " ! appsink name=ear emit-signals=true sync=false");
    for (auto [name, target] : {std::pair{"mouth", &mouth}, std::pair{"ear", &ear}}) {
      GstElement* sink = gst_bin_get_by_name(GST_BIN(meter), name);
      g_signal_connect(sink, "new-sample", G_CALLBACK(&OnsetMeter::onSample), target);
      gst_object_unref(sink);
    }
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

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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
  GstElement* send = launch("pulsesrc device=" + mouth + ".monitor buffer-time=40000 latency-time=10000 provide-clock=false ! "
                            "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc audio-type=voice "
                            "bitrate=32000 inband-fec=true frame-size=20 ! rtpopuspay pt=111 ! udpsink host=127.0.0.1 port=" +
                            port);
  GstElement* receive = launch("udpsrc port=" + port +
                               " caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\" ! "
                               "rtpjitterbuffer do-lost=true latency=" + std::to_string(latencyMs) +
                               " ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! pulsesink device=" + ear +
                               " buffer-time=60000 latency-time=10000 async=false");
  // On the monotonic clock, as the engine's pipeline.
  GstClock* clock = gst_system_clock_obtain();
  g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(send), clock);
  gst_pipeline_use_clock(GST_PIPELINE(receive), clock);
  gst_object_unref(clock);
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
  const std::string mouth = "bench_mouth_" + std::to_string(getpid());
  const std::string ear = "bench_ear_" + std::to_string(getpid());
  const std::string mouthModule = run("pactl load-module module-null-sink sink_name=" + mouth);
  const std::string earModule = run("pactl load-module module-null-sink sink_name=" + ear);
  if (mouthModule.empty() || earModule.empty()) {
    std::fprintf(stderr, "no PulseAudio: run inside the test session\n");
    return 1;
  }
  const int latency = quatrima::media::kDefaultJitterBufferLatencyMs;
  std::printf("mouth-to-ear on loopback, jitter buffer %d ms, %d bursts each\n", latency, kBursts);
  warmUp(loop, mouth, ear);
  const auto floor = bareFloor(loop, mouth, ear, latency);
  report("floor: bare Opus over UDP", floor);
  const auto engines = engineToEngine(loop, mouth, ear, latency);
  report("engine to engine", engines);
  std::printf("engine to engine %.1f ms, floor %.1f ms, ratio %.2f (goals: <= 80 ms, <= 1.2x the floor)\n",
              median(engines), median(floor), median(engines) / median(floor));
  run("pactl unload-module " + mouthModule);
  run("pactl unload-module " + earModule);
  return 0;
}
