#include "app/services/media/gst_latency.h"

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

void configureVoiceEncoder(GstElement* opusenc) {
  gst_util_set_object_arg(G_OBJECT(opusenc), "audio-type", "voice");
  gst_util_set_object_arg(G_OBJECT(opusenc), "bitrate-type", "vbr");
  g_object_set(opusenc, "bitrate", kOpusBitrate, "inband-fec", TRUE, "dtx", TRUE, "packet-loss-percentage", 5, nullptr);
  gst_util_set_object_arg(G_OBJECT(opusenc), "frame-size", "20");
}

GstElement* makeVoiceDecoder(const char* name) {
  GstElement* decoder = makeElement("opusdec", name);
  g_object_set(decoder, "plc", TRUE, "use-inband-fec", FALSE, nullptr);
  return decoder;
}

}  // namespace quatrima::media::gst
