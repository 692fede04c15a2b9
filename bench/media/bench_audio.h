// What the media benchmarks share: sound-server sinks of their own, pipelines from a description,
// and a meter that finds the onsets of sound in a sink's monitor.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace quatrima::bench {

// The command's standard output, trimmed.
inline std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

// A pipeline from a gst-launch description; the program ends when it does not parse.
inline GstElement* launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    std::fprintf(stderr, "pipeline: %s\n", error->message);
    std::exit(1);
  }
  return pipeline;
}

// Puts `pipeline` on the monotonic system clock, the engine's clock.
inline void useMonotonicClock(GstElement* pipeline) {
  GstClock* clock = gst_system_clock_obtain();
  g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
  gst_object_unref(clock);
}

// A null sink of the sound server for as long as the object lives, with a steady 440 Hz tone
// playing into it when asked; empty name when there is no sound server.
class NullSink {
 public:
  explicit NullSink(const std::string& stem, bool withTone = false) : name_(stem + "_" + std::to_string(getpid())) {
    module_ = run("pactl load-module module-null-sink sink_name=" + name_);
    if (module_.empty()) name_.clear();
    if (withTone && !module_.empty()) tone_ = run("pactl load-module module-sine sink=" + name_ + " frequency=440");
  }
  ~NullSink() {
    if (!tone_.empty()) run("pactl unload-module " + tone_);
    if (!module_.empty()) run("pactl unload-module " + module_);
  }
  NullSink(const NullSink&) = delete;
  NullSink& operator=(const NullSink&) = delete;
  const std::string& name() const { return name_; }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_;
  std::string module_;
  std::string tone_;
};

// A source of the sound server that gives what `sinkName`'s monitor hears, for as long as the
// object lives: a browser lists no monitor among its microphones. Its description (the label a
// browser shows) is its name.
class MonitorSource {
 public:
  explicit MonitorSource(const std::string& sinkName) : name_(sinkName + "_mic") {
    module_ = run("pactl load-module module-remap-source master=" + sinkName + ".monitor source_name=" + name_ +
                  " source_properties=device.description=" + name_);
    if (module_.empty()) name_.clear();
  }
  ~MonitorSource() {
    if (!module_.empty()) run("pactl unload-module " + module_);
  }
  MonitorSource(const MonitorSource&) = delete;
  MonitorSource& operator=(const MonitorSource&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string module_;
};

// Onsets (pipeline running time, ns) of sound after at least 300 ms of quiet, from an appsink's
// 48 kHz mono S16 samples. Two meters compared with each other count samples; a meter compared
// with the clock reads the buffers' timestamps.
struct OnsetMeter {
  explicit OnsetMeter(bool byTimestamps = false) : byTimestamps(byTimestamps) {}
  const bool byTimestamps;
  std::mutex mutex;
  std::vector<double> onsets;
  double quietSince = 0;
  bool loud = false;
  double samples = 0, firstPts = -1, lastPts = 0;

  // Forgets what was heard and starts again with the next buffer (call with the mutex held): a
  // monitor's first seconds come in fits and can jump its timestamps ahead.
  void restart() {
    onsets.clear();
    samples = 0;
    firstPts = -1;
    loud = false;
    quietSince = 0;
  }

  // Connects the meter to the appsink named `name` in `pipeline`.
  void attach(GstElement* pipeline, const char* name) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    g_signal_connect(sink, "new-sample", G_CALLBACK(&OnsetMeter::onSample), this);
    gst_object_unref(sink);
  }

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
      const double start = self->byTimestamps ? pts : self->firstPts + self->samples * 1e9 / 48000.0;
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

// A meter branch for a gst-launch description: the monitor of `sink` read 5 ms at a time into
// the appsink `name`, each buffer stamped with the clock less what the sound server still holds,
// as the engine stamps its microphone. The default stamping settles an offset at start: the
// mouth's meter read onsets 6 ms before to 5 ms after the engine's microphone on the same
// monitor, a different offset in every run; stamped this way, within 0.1 ms in six runs.
inline std::string meterBranch(const std::string& sink, const std::string& name) {
  return "pulsesrc device=" + sink + ".monitor latency-time=5000 provide-clock=false slave-method=re-timestamp ! "
         "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=" + name + " emit-signals=true sync=false ";
}

// A reader of each sink's monitor that asks for 5 ms: a null sink that nobody reads with a short
// latency renders in blocks of up to 2 s, so a capture that opens on its monitor would wait that
// long for its first samples (a real microphone delivers at once).
inline GstElement* keepAwake(const std::vector<std::string>& sinks) {
  std::string description;
  for (const auto& sink : sinks) description += "pulsesrc device=" + sink + ".monitor latency-time=5000 ! fakesink ";
  GstElement* pipeline = launch(description);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  return pipeline;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace quatrima::bench
