// Decoded pictures on their way from a media thread to the loop. A `VideoFrameHub` belongs to
// one video track (a local capture's preview or a received stream): its appsink keeps only the
// newest picture, and one posted job at a time hands it to the listeners on the loop, so a busy
// loop skips pictures instead of queueing them.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services/media/gst_loop.h"
#include "app/services/media/media_types.h"

namespace quatrima::media::gst {

class VideoFrameHub : public std::enable_shared_from_this<VideoFrameHub> {
 public:
  explicit VideoFrameHub(LoopPoster poster) : poster_(std::move(poster)) {}
  ~VideoFrameHub();
  VideoFrameHub(const VideoFrameHub&) = delete;
  VideoFrameHub& operator=(const VideoFrameHub&) = delete;

  // Makes `appsink` (caps BGRx, any size) deliver here.
  void attach(GstElement* appsink);
  // A valve in front of the appsink that is open only while someone listens, so pictures
  // nobody shows are never converted.
  void gate(GstElement* valve);

  // On the loop. The listener gets every picture it can take from now on.
  int listen(std::function<void(const VideoFrame&)> listener);
  void unlisten(int id);
  const std::optional<VideoFrame>& latest() const { return latest_; }

 private:
  static GstFlowReturn onSample(GstElement* appsink, gpointer data);
  void deliver();
  void updateGate();

  LoopPoster poster_;
  std::mutex mutex_;
  GstSample* pending_ = nullptr;  // guarded by mutex_
  bool posted_ = false;           // guarded by mutex_
  GstElement* valve_ = nullptr;   // our reference
  std::map<int, std::function<void(const VideoFrame&)>> listeners_;
  int nextListener_ = 0;
  std::optional<VideoFrame> latest_;
};

// The picture a sample holds, sharing the sample's memory.
std::optional<VideoFrame> frameOfSample(GstSample* sample);

// Makes an element of `factory` for the given role (named by its owner), not yet in any bin.
using ElementMaker = std::function<GstElement*(const char* factory, const char* role)>;

// Elements that turn raw video into what a hub takes: a leaky one-picture queue, a valve the
// hub opens while listened to, a converter to BGRx and the appsink. The first element takes the
// raw video.
std::vector<GstElement*> makeFrameBranch(const ElementMaker& named, const std::shared_ptr<VideoFrameHub>& hub);

}  // namespace quatrima::media::gst
