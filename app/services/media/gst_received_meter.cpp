/*
 * Measures decoded audio as it streams past a pad, without altering it. A caps event fixes how the
 * samples are read; each later buffer is mapped, measured and folded into the running level
 * together with its duration and arrival time. Buffers that pass while the layout has no usable
 * format go unmeasured. The folding and the readers share the level under one mutex, and readers
 * must pass a `now` from the same clock, g_get_monotonic_time in seconds.
 */
#include "app/services/media/gst_received_meter.h"

#include <cstring>

namespace quatrima::media::gst {
namespace {

double meterNowSeconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

// Format, channels and rate are filled in together or not at all, so a layout that has a format
// also has a positive rate to divide by.
AudioLayout layoutOf(const GstCaps* caps) {
  AudioLayout layout;
  const GstStructure* structure = caps != nullptr && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  if (structure == nullptr) return layout;
  const char* format = gst_structure_get_string(structure, "format");
  const char* interleaving = gst_structure_get_string(structure, "layout");
  int channels = 0;
  int rate = 0;
  gst_structure_get_int(structure, "channels", &channels);
  gst_structure_get_int(structure, "rate", &rate);
  if (format == nullptr || channels <= 0 || rate <= 0) return layout;
  // Caps without a layout field count as interleaved; planar audio is refused.
  if (interleaving != nullptr && std::strcmp(interleaving, "interleaved") != 0) return layout;
  // Samples are read in the host's order.
  const bool little = G_BYTE_ORDER == G_LITTLE_ENDIAN;
  if (std::strcmp(format, little ? "S16LE" : "S16BE") == 0) {
    layout.format = SampleFormat::S16;
  } else if (std::strcmp(format, little ? "F32LE" : "F32BE") == 0) {
    layout.format = SampleFormat::F32;
  } else {
    return layout;
  }
  layout.channels = channels;
  layout.rate = rate;
  return layout;
}

}  // namespace

std::shared_ptr<ReceivedMeter> ReceivedMeter::attachTo(GstPad* pad) {
  auto meter = std::make_shared<ReceivedMeter>();
  // The probe owns a heap-allocated reference, deleted by the destroy callback when the probe
  // goes, so the caller may drop its own earlier.
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    &ReceivedMeter::onData, new std::shared_ptr<ReceivedMeter>(meter),
                    [](gpointer data) { delete static_cast<std::shared_ptr<ReceivedMeter>*>(data); });
  return meter;
}

GstPadProbeReturn ReceivedMeter::onData(GstPad*, GstPadProbeInfo* info, gpointer data) {
  ReceivedMeter& self = **static_cast<std::shared_ptr<ReceivedMeter>*>(data);
  if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      // Caps may change mid-stream: unreadable ones stop the metering until readable ones follow.
      self.layout_ = layoutOf(caps);
    }
    return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (self.layout_.format == SampleFormat::None || buffer == nullptr) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const SampleLevel level = levelOfSamples(map.data, map.size, self.layout_);
  gst_buffer_unmap(buffer, &map);
  // Duration comes from the frame count, not the buffer's timestamps: 960 frames at 48000 Hz give
  // 0.02 s.
  if (level.frames > 0) self.heard(level, static_cast<double>(level.frames) / self.layout_.rate, meterNowSeconds());
  return GST_PAD_PROBE_OK;
}

void ReceivedMeter::heard(const SampleLevel& level, double seconds, double now) {
  std::lock_guard lock(mutex_);
  level_.heard(level.peak, level.meanSquare, seconds, now);
}

double ReceivedMeter::peak(double now) const {
  std::lock_guard lock(mutex_);
  return level_.peak(now);
}

AudioEnergy ReceivedMeter::energy(double now) const {
  std::lock_guard lock(mutex_);
  return level_.energy(now);
}

// Keeps the sample layout, so the next buffer is metered without new caps.
void ReceivedMeter::reset() {
  std::lock_guard lock(mutex_);
  level_.reset();
}

}  // namespace quatrima::media::gst
