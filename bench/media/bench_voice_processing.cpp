// How much later the microphone's processing (`webrtcdsp`) puts the voice, by setting. A live
// 1 kHz tone in 200 ms bursts, one a second, goes through the element in 10 ms buffers, as the
// capture delivers them, with a live silent echo probe beside it; each burst's onset is found in
// the stamps at the element's input and at its output. The difference is where the sound moved
// inside the stream, which nothing later can win back; the floor is the element with every
// processing off. Also printed: how long a 10 ms frame stays in the element (a frame that waited
// for the next one, or for the echo probe, would show here). No sound server needed:
//   ./build/bin/bench_voice_processing
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kSeconds = 6;
constexpr double kBurstSeconds = 0.2;
constexpr int kLoud = 2000;

// Onsets (seconds, by stamp) after at least 300 ms of quiet, and when each frame passed.
struct PadMeter {
  int rate = 48000;
  std::mutex mutex;
  std::vector<double> onsets;
  double lastLoud = -10;
  std::map<GstClockTime, gint64> passedAt;

  static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<PadMeter*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    std::lock_guard lock(self->mutex);
    self->passedAt[GST_BUFFER_PTS(buffer)] = g_get_monotonic_time();
    const auto* samples = reinterpret_cast<const gint16*>(map.data);
    for (std::size_t i = 0; i < map.size / 2; ++i) {
      const double at = static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND + static_cast<double>(i) / self->rate;
      if (std::abs(samples[i]) <= kLoud) continue;
      if (at - self->lastLoud > 0.3) self->onsets.push_back(at);
      self->lastLoud = at;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
  }
};

// Silences the tone outside 200 ms bursts starting on each whole second after the first, by
// the buffers' stamps, so the onsets sit where the samples say and not where a timer fired.
GstPadProbeReturn gateIntoBursts(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const int rate = *static_cast<int*>(data);
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
  auto* samples = reinterpret_cast<gint16*>(map.data);
  for (std::size_t i = 0; i < map.size / 2; ++i) {
    const double at = static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND + static_cast<double>(i) / rate;
    if (at < 1.0 || at - std::floor(at) >= kBurstSeconds) samples[i] = 0;
  }
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

struct Result {
  std::vector<double> shiftsMs;
  double meanStayMs = 0;
  double longestStayMs = 0;
};

Result measure(const std::string& settings, int rate) {
  const std::string caps = "audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(rate);
  const std::string frame = std::to_string(rate / 100);
  const std::string description =
      "audiotestsrc is-live=true wave=sine freq=1000 volume=0.5 samplesperbuffer=" + frame + " ! " + caps +
      " ! identity name=gate ! webrtcdsp name=dsp probe=probe " + settings +
      " ! fakesink sync=false audiotestsrc is-live=true wave=silence samplesperbuffer=" + std::to_string(rate / 200) +
      " ! " + caps + " ! webrtcechoprobe name=probe ! fakesink sync=true";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    std::fprintf(stderr, "pipeline: %s\n", error->message);
    std::exit(1);
  }
  int gateRate = rate;
  PadMeter in, out;
  in.rate = out.rate = rate;
  GstElement* gate = gst_bin_get_by_name(GST_BIN(pipeline), "gate");
  GstElement* dsp = gst_bin_get_by_name(GST_BIN(pipeline), "dsp");
  GstPad* gateSrc = gst_element_get_static_pad(gate, "src");
  GstPad* dspSink = gst_element_get_static_pad(dsp, "sink");
  GstPad* dspSrc = gst_element_get_static_pad(dsp, "src");
  gst_pad_add_probe(gateSrc, GST_PAD_PROBE_TYPE_BUFFER, gateIntoBursts, &gateRate, nullptr);
  gst_pad_add_probe(dspSink, GST_PAD_PROBE_TYPE_BUFFER, &PadMeter::onBuffer, &in, nullptr);
  gst_pad_add_probe(dspSrc, GST_PAD_PROBE_TYPE_BUFFER, &PadMeter::onBuffer, &out, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Runs the whole time unless an element fails.
  if (GstMessage* failure = gst_bus_timed_pop_filtered(bus, kSeconds * GST_SECOND, GST_MESSAGE_ERROR)) {
    gst_message_unref(failure);
    std::fprintf(stderr, "the processing failed with: %s\n", settings.c_str());
    std::exit(1);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  Result result;
  // The first burst is left out: the processors are still starting.
  for (std::size_t i = 1; i < std::min(in.onsets.size(), out.onsets.size()); ++i) {
    result.shiftsMs.push_back((out.onsets[i] - in.onsets[i]) * 1000);
  }
  int frames = 0;
  for (const auto& [pts, leftAt] : out.passedAt) {
    const auto came = in.passedAt.find(pts);
    if (came == in.passedAt.end()) continue;
    const double stayMs = static_cast<double>(leftAt - came->second) / 1000;
    result.meanStayMs += stayMs;
    result.longestStayMs = std::max(result.longestStayMs, stayMs);
    ++frames;
  }
  if (frames > 0) result.meanStayMs /= frames;
  gst_object_unref(bus);
  for (GstPad* pad : {gateSrc, dspSink, dspSrc}) gst_object_unref(pad);
  gst_object_unref(gate);
  gst_object_unref(dsp);
  gst_object_unref(pipeline);
  return result;
}

std::string only(bool echo, bool noise, bool gain, bool highPass) {
  const auto flag = [](const char* name, bool on) { return std::string(name) + (on ? "=true " : "=false "); };
  return flag("echo-cancel", echo) + flag("noise-suppression", noise) + flag("gain-control", gain) +
         flag("high-pass-filter", highPass);
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  struct Case {
    const char* name;
    std::string settings;
    int rate;
  };
  const std::string all = only(true, true, true, true);
  const std::vector<Case> cases = {
      {"floor: all off, 48 kHz", only(false, false, false, false), 48000},
      {"the engine's: all four, 48 kHz", all, 48000},
      {"echo cancellation alone, 48 kHz", only(true, false, false, false), 48000},
      {"noise suppression alone, 48 kHz", only(false, true, false, false), 48000},
      {"gain control + high-pass, 48 kHz", only(false, false, true, true), 48000},
      {"echo cancellation alone, 16 kHz", only(true, false, false, false), 16000},
      {"noise suppression alone, 16 kHz", only(false, true, false, false), 16000},
      {"all four, 32 kHz", all, 32000},
      {"all four, extended filter off", all + "extended-filter=false", 48000},
      {"all four, delay-agnostic", all + "delay-agnostic=true", 48000},
      {"all four, suppression levels low", all + "echo-suppression-level=low noise-suppression-level=low", 48000},
      {"all four, suppression levels high",
       all + "echo-suppression-level=high noise-suppression-level=very-high", 48000},
  };
  std::printf("onset moved by the processing (median of %d bursts), and a 10 ms frame's stay in it\n", kSeconds - 2);
  double floorMs = 0;
  for (const Case& c : cases) {
    Result result = measure(c.settings, c.rate);
    std::sort(result.shiftsMs.begin(), result.shiftsMs.end());
    const double median = result.shiftsMs.empty() ? NAN : result.shiftsMs[result.shiftsMs.size() / 2];
    if (&c == &cases.front()) floorMs = median;
    std::printf("%-40s %6.2f ms", c.name, median);
    if (!result.shiftsMs.empty()) std::printf(" (%.2f..%.2f)", result.shiftsMs.front(), result.shiftsMs.back());
    std::printf(", %.2f ms over the floor; frame stay %.2f ms, longest %.2f\n", median - floorMs, result.meanStayMs,
                result.longestStayMs);
  }
  return 0;
}
