#include "app/services/media/gst_video_rtp.h"

#include <stdexcept>

#include "app/services/media/gst_capture.h"
#include "app/services/media/gst_peer_connection.h"

namespace quatrima::media::gst {
namespace {

struct KeyFrameRelay {
  std::weak_ptr<GstSender> sender;
  LoopPoster poster;
};

GstPadProbeReturn onUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM) return GST_PAD_PROBE_OK;
  const GstStructure* structure = gst_event_get_structure(event);
  if (structure == nullptr || !gst_structure_has_name(structure, "GstForceKeyUnit")) return GST_PAD_PROBE_OK;
  const auto* relay = static_cast<KeyFrameRelay*>(data);
  relay->poster.post("key frame request", [sender = relay->sender] {
    if (auto own = sender.lock()) {
      if (auto local = std::dynamic_pointer_cast<GstLocalTrack>(own->track())) local->requestKeyFrame();
    }
  });
  // The intake behind the probe has no encoder to give it to.
  return GST_PAD_PROBE_DROP;
}

}  // namespace

std::vector<GstElement*> makeVideoReceiveChain(const ElementMaker& named, const std::shared_ptr<VideoFrameHub>& hub) {
  GstElement* queue = named("queue", "queue");
  GstElement* depay = named("rtpvp8depay", "depay");
  // A picture decoded from a stream entered in the middle is garbage until the next key frame.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "wait-for-keyframe") != nullptr) {
    g_object_set(depay, "wait-for-keyframe", TRUE, nullptr);
  }
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe") != nullptr) {
    g_object_set(depay, "request-keyframe", TRUE, nullptr);
  }
  GstElement* decoder = named("vp8dec", "decoder");
  std::vector<GstElement*> chain = {queue, depay, decoder};
  const std::vector<GstElement*> branch = makeFrameBranch(named, hub);
  chain.insert(chain.end(), branch.begin(), branch.end());
  return chain;
}

void relayKeyFrameRequests(const std::shared_ptr<GstSender>& sender, const LoopPoster& poster) {
  if (!sender->intake) return;
  gst_pad_add_probe(sender->intake->pad(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &onUpstreamEvent,
                    new KeyFrameRelay{sender, poster}, [](gpointer data) { delete static_cast<KeyFrameRelay*>(data); });
}

RtpSendParameters GstSender::parameters() const {
  if (parameters_.encodings.empty()) {
    RtpSendParameters made = parameters_;
    made.encodings.emplace_back();
    return made;
  }
  return parameters_;
}

// The encoder is shared by every connection that sends the track, so the caps of the last
// sender tuned win; every sender of one share is tuned with the same preset.
qtk::Future<void> GstSender::setParameters(RtpSendParameters parameters) {
  if (parameters.encodings.empty()) {
    return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("kodlama parametresi yok")));
  }
  parameters_ = std::move(parameters);
  if (auto local = std::dynamic_pointer_cast<GstLocalTrack>(track())) local->setEncoding(parameters_.encodings.front());
  return qtk::Future<void>::ready();
}

bool padSendsStream(GstPad* pad, const std::vector<std::string>& streamIds) {
  if (pad == nullptr || streamIds.empty() || g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid") == nullptr) {
    return true;
  }
  gchar* msid = nullptr;
  g_object_get(pad, "msid", &msid, nullptr);
  const bool same = msid == nullptr || streamIds.front() == msid;
  g_free(msid);
  return same;
}

}  // namespace quatrima::media::gst
