#include "app/services/media/gst_latency.h"

#include <algorithm>

#include "app/services/media/gst_loop.h"

namespace quatrima::media::gst {
namespace {

// What voice peers expect, and little on the wire.
constexpr int kOpusBitrate = 32000;

}  // namespace

void configureVoiceCapture(GstElement* pulsesrc) {
  g_object_set(pulsesrc, "buffer-time", kCaptureBufferUs, "latency-time", kCaptureSegmentUs, "provide-clock", FALSE, nullptr);
  // Stamped with the pipeline's clock less what is still buffered. The default (skew) stamped
  // buffers ahead of the clock by a margin settled at start (measured: 2 to 45 ms), and the
  // connection's send path, which keeps to the clock, held every packet back by that much.
  gst_util_set_object_arg(G_OBJECT(pulsesrc), "slave-method", "re-timestamp");
}

void configureVoicePlayback(GstElement* pulsesink) {
  // Within 5 ms: by default a sink lets its samples stray 40 ms from their time before it
  // moves them back, and the output kept whatever stray its start left it (measured, libwebrtc
  // to engine: 12 to 36 ms later than it waited for in seven runs; -4 to +1 ms in three with
  // 5 ms). A stray has to last a second (the default wait) before samples move, so passing
  // jitter does not.
  g_object_set(pulsesink, "buffer-time", kPlaybackBufferUs, "latency-time", kPlaybackSegmentUs, "alignment-threshold",
               static_cast<guint64>(kPlaybackAlignmentUs * GST_USECOND), "drift-tolerance", kPlaybackAlignmentUs, nullptr);
}

void configureVoiceEncoder(GstElement* opusenc) {
  gst_util_set_object_arg(G_OBJECT(opusenc), "audio-type", "voice");
  gst_util_set_object_arg(G_OBJECT(opusenc), "bitrate-type", "vbr");
  g_object_set(opusenc, "bitrate", kOpusBitrate, "inband-fec", TRUE, "dtx", TRUE, "packet-loss-percentage", 5, nullptr);
  gst_util_set_object_arg(G_OBJECT(opusenc), "frame-size", "20");
}

void configureVoiceMixer(GstElement* audiomixer, int receiveLatencyMs) {
  // The output waits from its start what it will wait once voices play: a voice that joined
  // raised the pipeline's delay under a sink already placed by the old one, and the sink kept
  // that place (measured: 12 to 18 ms later than it waited for, in two runs of six).
  // Each voice is placed by its timestamps to within 5 ms: at the default 40 ms, a voice kept
  // whatever offset its first buffers happened to get (measured: 29 ms in one run of three).
  // An offset is mended only once it has lasted a second (the default wait), so passing jitter
  // does not cut the sound.
  g_object_set(audiomixer, "output-buffer-duration", static_cast<guint64>(kMixerBlockUs * GST_USECOND),
               "min-upstream-latency", static_cast<guint64>(std::max(0, receiveLatencyMs)) * GST_MSECOND,
               "alignment-threshold", static_cast<guint64>(kMixerBlockUs * GST_USECOND), nullptr);
}

int silenceBufferSamples(int receiveLatencyMs) {
  constexpr gint64 kMostBlocks = 4;
  const gint64 blocks = std::clamp<gint64>(gint64{receiveLatencyMs} * 1000 / kMixerBlockUs, 1, kMostBlocks);
  return static_cast<int>(blocks) * kMixerBlockSamples;
}

GstElement* makeVoiceDecoder(const char* name) {
  GstElement* decoder = makeElement("opusdec", name);
  g_object_set(decoder, "plc", TRUE, "use-inband-fec", FALSE, nullptr);
  return decoder;
}

}  // namespace quatrima::media::gst
