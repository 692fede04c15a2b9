// The video captures of the GStreamer engine: a camera (`v4l2src`), a screen or window of the X
// display (`ximagesrc`), a screen-cast stream of the desktop portal (`pipewiresrc`) or a test
// pattern (`videotestsrc`, also behind the test cameras). One encode serves every connection;
// a tee before the encoder feeds the own preview, which converts pictures only while a renderer
// shows them.
//
//   source [-> capsfilter (rate), an X screen] -> videoconvert -> videoscale
//     -> videorate (drops, never copies) -> capsfilter (I420, size, rate) -> tee
//     -> valve -> vp8enc -> appsink (the connections' intakes)
//     -> queue -> valve -> videoconvert -> BGRx -> appsink (the preview)
#include <gst/app/gstappsink.h>

#include <algorithm>
#include <stdexcept>

#include "app/services/media/gst_capture.h"
#include "app/services/media/gst_video_devices.h"
#include "app/services/media/screen_source_id.h"

namespace quatrima::media::gst {
namespace {

// What a video sender starts with until its parameters cap it.
constexpr int kDefaultVideoBitrate = 1'500'000;

// The size and rate a capture asks of its source: a test pattern exactly, a camera and a
// screen at most the size asked for (a smaller source is never scaled up, and videoscale keeps
// the picture's shape with borders).
GstCaps* captureCaps(const VideoCaptureRequest& request, int framesPerSecond) {
  if (request.kind == VideoSourceKind::TestPattern) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, request.width,
                               "height", G_TYPE_INT, request.height, "framerate", GST_TYPE_FRACTION, framesPerSecond, 1,
                               nullptr);
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "framerate", GST_TYPE_FRACTION,
                                      framesPerSecond, 1, nullptr);
  gst_caps_set_simple(caps, "width", GST_TYPE_INT_RANGE, 16, std::max(16, request.width), "height", GST_TYPE_INT_RANGE, 16,
                      std::max(16, request.height), nullptr);
  return caps;
}

}  // namespace

qtk::Future<void> GstLocalTrack::startVideo(const VideoCaptureRequest& request) {
  videoRequest_ = request;
  std::weak_ptr<GstLocalTrack> weak = weak_from_this();
  prefix_ = pipeline_->registerOwner("video", {.onError = [weak](const std::string& error) {
                                                 if (auto self = weak.lock()) self->fail(error);
                                               },
                                               .onLevel = {}});
  frames_ = std::make_shared<VideoFrameHub>(pipeline_->poster());
  GstElement* tee = nullptr;
  qtk::Future<void> started = startChain([this, &request, &tee] {
    const auto named = [this](const char* factory, const char* role) { return element(factory, role); };
    GstElement* source = nullptr;
    GstElement* sourceRate = nullptr;
    switch (request.kind) {
      case VideoSourceKind::TestPattern:
        source = named("videotestsrc", "source");
        g_object_set(source, "is-live", TRUE, nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "pattern", "ball");
        break;
      case VideoSourceKind::Screen: {
        const std::optional<ScreenSourceId> id = ScreenSourceId::parse(request.deviceId);
        if (!id) throw std::runtime_error("bilinmeyen ekran kaynağı: " + request.deviceId);
        if (id->type == ScreenSourceId::Type::PortalStream) {
          source = makePortalSource(*id, [&named] { return named("pipewiresrc", "source"); });
          break;
        }
        source = named("ximagesrc", "source");
        // Left to itself ximagesrc captures 25 pictures a second; it captures at the asked rate.
        sourceRate = named("capsfilter", "source-rate");
        GstCaps* rateCaps =
            gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, request.framesPerSecond, 1, nullptr);
        g_object_set(sourceRate, "caps", rateCaps, nullptr);
        gst_caps_unref(rateCaps);
        // Every picture whole: damage tracking costs more than it saves on a changing screen and
        // needs the XDamage extension.
        g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
        if (id->type == ScreenSourceId::Type::Window) {
          g_object_set(source, "xid", static_cast<guint64>(id->number), nullptr);
        } else if (id->width > 0) {
          g_object_set(source, "startx", static_cast<guint>(id->x), "starty", static_cast<guint>(id->y), "endx",
                       static_cast<guint>(id->x + id->width - 1), "endy", static_cast<guint>(id->y + id->height - 1),
                       nullptr);
        }
        break;
      }
      case VideoSourceKind::Camera: {
        const std::optional<TestCamera> test = testCameraOf(request.deviceId);
        if (test) {
          source = named("videotestsrc", "source");
          g_object_set(source, "is-live", TRUE, nullptr);
          gst_util_set_object_arg(G_OBJECT(source), "pattern", test->pattern.c_str());
        } else {
          source = named("v4l2src", "source");
          if (!request.deviceId.empty()) g_object_set(source, "device", request.deviceId.c_str(), nullptr);
        }
        deviceId_ = test ? test->deviceId : defaultCameraPath(request.deviceId);
        break;
      }
    }
    // The rate is a ceiling only. A videorate that fills gaps copies the last picture for every
    // frame slot the source missed, and each copy costs a whole encode: once encoding runs
    // slower than the rate, the source waits, the next gap is longer, and the pictures sent fall
    // seconds behind the screen. Nor does it fill from the segment's start to a capture that
    // joins a pipeline already running.
    GstElement* rate = named("videorate", "rate");
    g_object_set(rate, "drop-only", TRUE, "skip-to-first", TRUE, nullptr);
    std::vector<GstElement*> chain = {source};
    if (sourceRate != nullptr) chain.push_back(sourceRate);
    chain.insert(chain.end(), {named("videoconvert", "convert"), named("videoscale", "scale"), rate});
    format_ = named("capsfilter", "format");
    GstCaps* caps = captureCaps(request, request.framesPerSecond);
    g_object_set(format_, "caps", caps, nullptr);
    gst_caps_unref(caps);
    tee = named("tee", "tee");
    valve_ = named("valve", "valve");
    gst_util_set_object_arg(G_OBJECT(valve_), "drop-mode", "forward-sticky-events");
    GstElement* encoder = named("vp8enc", "encoder");
    // Real time: the fastest deadline, no frames held back for look-ahead, and a key frame at
    // least every two seconds for a receiver that lost one and whose request went missing.
    g_object_set(encoder, "deadline", gint64{1}, "cpu-used", 8, "target-bitrate", kDefaultVideoBitrate,
                 "keyframe-max-dist", 2 * request.framesPerSecond, "error-resilient", 1, "lag-in-frames", 0, "threads",
                 4, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    encoder_ = encoder;
    chain.insert(chain.end(), {format_, tee, valve_, encoder});
    return chain;
  });
  if (tee != nullptr && !elements_.empty()) {
    try {
      const std::string base = prefix_ + "preview-";
      std::vector<GstElement*> branch = makeFrameBranch(
          [&base](const char* factory, const char* role) { return makeElement(factory, (base + role).c_str()); }, frames_);
      for (GstElement* made : branch) {
        gst_bin_add(GST_BIN(pipeline_->bin()), made);
        elements_.push_back(made);
      }
      for (std::size_t i = 1; i < branch.size(); ++i) gst_element_link(branch[i - 1], branch[i]);
      for (auto it = branch.rbegin(); it != branch.rend(); ++it) gst_element_sync_state_with_parent(*it);
      if (!gst_element_link(tee, branch.front())) throw std::runtime_error("önizleme bağlanamadı");
    } catch (const std::exception& error) {
      fail(error.what());
    }
  }
  return started;
}

void GstLocalTrack::setEncoding(const RtpEncodingParameters& encoding) {
  if (kind_ != MediaKind::Video || encoder_ == nullptr) return;
  g_object_set(encoder_, "target-bitrate", encoding.maxBitrate.value_or(kDefaultVideoBitrate), nullptr);
  int rate = videoRequest_.framesPerSecond;
  if (encoding.maxFramerate && *encoding.maxFramerate >= 1) rate = std::min(rate, static_cast<int>(*encoding.maxFramerate));
  if (format_ != nullptr) {
    GstCaps* caps = captureCaps(videoRequest_, rate);
    g_object_set(format_, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
}

}  // namespace quatrima::media::gst
