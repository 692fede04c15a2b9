// How captured voice is timed: a buffer stamped later than it was heard makes everything that
// keeps time on the way out (the connection's send path) wait for that moment.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/services/media/gst_latency.h"

namespace quatrima::media::gst {
namespace {

struct Frame {
  GstClockTime pts = 0;
  GstClockTime duration = 0;
  GstClockTime pulledAt = 0;  // the pipeline's running time when the frame came out
};

struct Capture {
  std::vector<Frame> frames;
  // For each buffer the microphone gave: how much later its last sample is stamped than the
  // moment it came out (positive: stamped ahead of the clock).
  std::vector<GstClockTimeDiff> samplesAhead;
};

GstPadProbeReturn recordSamples(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstElement* element = gst_pad_get_parent_element(pad);
  GstClock* clock = gst_element_get_clock(element);
  if (clock != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)) {
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
    static_cast<Capture*>(data)->samplesAhead.push_back(
        GST_CLOCK_DIFF(now, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)));
  }
  if (clock != nullptr) gst_object_unref(clock);
  gst_object_unref(element);
  return GST_PAD_PROBE_OK;
}

// `count` frames of the session's default source (its null sink's monitor) captured and encoded
// as the engine does, on the engine's clock; none when there is no sound server.
std::optional<Capture> captureFrames(std::size_t count) {
  GstElement* pipeline = gst_pipeline_new("capture-timing");
  GstClock* clock = gst_system_clock_obtain();
  g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
  GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
  configureVoiceCapture(source);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* format = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
  g_object_set(format, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstElement* encoder = gst_element_factory_make("opusenc", nullptr);
  configureVoiceEncoder(encoder);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, format, encoder, sink, nullptr);
  std::optional<Capture> capture;
  capture.emplace();
  GstPad* captured = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(captured, GST_PAD_PROBE_TYPE_BUFFER, &recordSamples, &*capture, nullptr);
  gst_object_unref(captured);
  if (gst_element_link_many(source, convert, resample, format, encoder, sink, nullptr) &&
      gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    std::vector<Frame>* frames = &capture->frames;
    while (frames->size() < count) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
      if (sample == nullptr) {
        ADD_FAILURE() << "waited 5 s for encoded frame " << frames->size() + 1 << " of " << count;
        break;
      }
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      frames->push_back({GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer),
                         gst_clock_get_time(clock) - gst_element_get_base_time(pipeline)});
      gst_sample_unref(sample);
    }
  } else {
    capture.reset();
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  gst_object_unref(clock);
  return capture;
}

// The median of `values` (not empty).
GstClockTimeDiff typicalOf(std::vector<GstClockTimeDiff> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(VoiceCaptureTiming, TheMicrophoneIsNotStampedAheadOfTheClock) {
  gst_init(nullptr, nullptr);
  ASSERT_NE(gst_element_factory_find("pulsesrc"), nullptr) << "the PulseAudio plugin is missing";
  // How the microphone's stamps stood to the clock was settled when it started, differently
  // each time (measured: 2 to 45 ms ahead), so the capture starts several times.
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("capture started " + std::to_string(start) + " times");
    const auto capture = captureFrames(60);
    if (!capture) GTEST_SKIP() << "no sound server: run inside the test session";
    ASSERT_EQ(capture->frames.size(), 60u);
    ASSERT_GT(capture->samplesAhead.size(), 20u);
    // The first buffers are the capture starting and are not judged.
    const std::vector<GstClockTimeDiff> settled(capture->samplesAhead.begin() + 20, capture->samplesAhead.end());
    const GstClockTimeDiff typical = typicalOf(settled);
    EXPECT_LE(typical, 0) << "the microphone's typical buffer was stamped " << typical / 1e6 << " ms ahead of the clock";
  }
}

}  // namespace
}  // namespace quatrima::media::gst

