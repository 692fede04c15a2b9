/*
 * Hands pictures from a GStreamer streaming thread to listeners as BGRx frames, without copying
 * the pixels. onSample parks the newest sample under the mutex and posts a delivery; deliver takes
 * the sample, maps it and calls the listeners. The first listener opens the valve ahead of the
 * conversion and the last one to leave closes it, so unwatched pictures are dropped before they
 * cost a conversion.
 */
#include "app/services/media/gst_video_frames.h"

#include <gst/app/gstappsink.h>

namespace quatrima::media::gst {
namespace {

struct MappedSample {
  GstSample* sample = nullptr;
  GstMapInfo map{};
  bool mapped = false;

  // Unmaps before dropping the reference, because the sample holds the mapped buffer.
  ~MappedSample() {
    if (mapped) gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    if (sample != nullptr) gst_sample_unref(sample);
  }
};

}  // namespace

std::optional<VideoFrame> frameOfSample(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (buffer == nullptr || caps == nullptr || gst_caps_is_empty(caps)) return std::nullopt;
  const GstStructure* structure = gst_caps_get_structure(caps, 0);
  VideoFrame frame;
  if (!gst_structure_get_int(structure, "width", &frame.width) || !gst_structure_get_int(structure, "height", &frame.height)) {
    return std::nullopt;
  }
  // BGRx rows need no padding: four bytes a pixel keep every row aligned.
  frame.stride = frame.width * 4;
  auto mapped = std::make_shared<MappedSample>();
  mapped->sample = gst_sample_ref(sample);
  mapped->mapped = gst_buffer_map(buffer, &mapped->map, GST_MAP_READ) != FALSE;
  if (!mapped->mapped) return std::nullopt;
  // A 640x480 picture has a stride of 2560 and needs 1,228,800 bytes; a smaller buffer is refused
  // so no reader runs past its end.
  if (mapped->map.size < static_cast<gsize>(frame.stride) * static_cast<gsize>(frame.height)) return std::nullopt;
  // Points at the bytes but shares ownership of the mapped sample, so the buffer stays mapped
  // until the last copy of these pixels goes.
  frame.pixels = std::shared_ptr<const std::uint8_t>(mapped, mapped->map.data);
  return frame;
}

VideoFrameHub::~VideoFrameHub() {
  if (pending_ != nullptr) gst_sample_unref(pending_);
  if (valve_ != nullptr) gst_object_unref(valve_);
}

void VideoFrameHub::attach(GstElement* appsink) {
  // A sink joining a playing pipeline must not wait for preroll; pictures go out as they come
  // (the jitter buffer already spaced them), and only the newest one is kept.
  g_object_set(appsink, "emit-signals", TRUE, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop", TRUE,
               "enable-last-sample", FALSE, nullptr);
  // The handler owns a weak pointer, deleted with the connection, so the sink does not keep the
  // hub alive. The hub must already be held by a shared_ptr here.
  g_signal_connect_data(appsink, "new-sample", G_CALLBACK(&VideoFrameHub::onSample),
                        new std::weak_ptr<VideoFrameHub>(weak_from_this()),
                        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<VideoFrameHub>*>(data); },
                        GConnectFlags{});
}

void VideoFrameHub::gate(GstElement* valve) {
  valve_ = GST_ELEMENT(gst_object_ref(valve));
  updateGate();
}

GstFlowReturn VideoFrameHub::onSample(GstElement* appsink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
  if (sample == nullptr) return GST_FLOW_OK;
  const std::shared_ptr<VideoFrameHub> self = static_cast<std::weak_ptr<VideoFrameHub>*>(data)->lock();
  if (!self) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  bool post = false;
  {
    std::lock_guard lock(self->mutex_);
    if (self->pending_ != nullptr) gst_sample_unref(self->pending_);
    self->pending_ = sample;
    // While a delivery is outstanding, later samples only replace the pending one: three arriving
    // before deliver runs cause one post, and only the third is shown.
    post = !self->posted_;
    self->posted_ = true;
  }
  if (post) {
    self->poster_.post("video frame", [weak = std::weak_ptr<VideoFrameHub>(self)] {
      if (auto hub = weak.lock()) hub->deliver();
    });
  }
  return GST_FLOW_OK;
}

void VideoFrameHub::deliver() {
  GstSample* sample = nullptr;
  {
    std::lock_guard lock(mutex_);
    sample = pending_;
    pending_ = nullptr;
    // Cleared under the same lock that takes the sample, so one arriving right after posts its own
    // delivery instead of being stranded.
    posted_ = false;
  }
  if (sample == nullptr) return;
  std::optional<VideoFrame> frame = frameOfSample(sample);
  gst_sample_unref(sample);
  if (!frame) return;
  latest_ = frame;
  // A listener may stop listening (or start another) while it is called.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) {
    // Looked up in the live map, as an earlier listener may have removed this one; a listener
    // added meanwhile waits for the next picture.
    if (listeners_.count(id) != 0) listener(*frame);
  }
}

int VideoFrameHub::listen(std::function<void(const VideoFrame&)> listener) {
  const int id = ++nextListener_;
  listeners_[id] = std::move(listener);
  updateGate();
  return id;
}

void VideoFrameHub::unlisten(int id) {
  listeners_.erase(id);
  updateGate();
}

void VideoFrameHub::updateGate() {
  if (valve_ != nullptr) g_object_set(valve_, "drop", listeners_.empty() ? TRUE : FALSE, nullptr);
  if (listeners_.empty()) latest_.reset();
}

std::vector<GstElement*> makeFrameBranch(const ElementMaker& named, const std::shared_ptr<VideoFrameHub>& hub) {
  GstElement* queue = named("queue", "frame-queue");
  // Room for one picture, with the byte and time limits off. Leaking the old picture when full
  // keeps a slow conversion from blocking what feeds the branch.
  g_object_set(queue, "max-size-buffers", 1, "max-size-bytes", 0, "max-size-time", guint64{0}, nullptr);
  gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
  GstElement* valve = named("valve", "frame-valve");
  // Sticky events such as caps still pass while pictures are dropped, so the elements behind the
  // valve know the format when it opens.
  gst_util_set_object_arg(G_OBJECT(valve), "drop-mode", "forward-sticky-events");
  GstElement* convert = named("videoconvert", "frame-convert");
  GstElement* format = named("capsfilter", "frame-format");
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
  g_object_set(format, "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstElement* sink = named("appsink", "frame-sink");
  hub->attach(sink);
  hub->gate(valve);
  return {queue, valve, convert, format, sink};
}

}  // namespace quatrima::media::gst
