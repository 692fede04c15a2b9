#include "app/services/media/gst_video_renderer.h"

#include <algorithm>

#include "app/services/media/gst_capture.h"
#include "app/services/media/gst_peer_connection.h"

namespace quatrima::media::gst {
namespace {

std::shared_ptr<VideoFrameHub> hubOf(const std::shared_ptr<MediaStream>& stream) {
  if (!stream) return nullptr;
  for (const auto& track : stream->tracksOf(MediaKind::Video)) {
    if (auto local = std::dynamic_pointer_cast<GstLocalTrack>(track)) return local->frames();
    if (auto remote = std::dynamic_pointer_cast<GstRemoteTrack>(track)) return remote->frames;
  }
  return nullptr;
}

class GstVideoRenderer final : public VideoRenderer, public std::enable_shared_from_this<GstVideoRenderer> {
 public:
  ~GstVideoRenderer() override { dispose(); }

  void setSource(std::shared_ptr<MediaStream> stream) override {
    detach();
    if (disposed_) return;
    source_ = std::move(stream);
    hub_ = hubOf(source_);
    if (hub_) {
      listener_ = hub_->listen([weak = weak_from_this()](const VideoFrame& frame) {
        if (auto self = weak.lock()) self->show(frame);
      });
    }
    applyVolume(volume_);
  }
  std::shared_ptr<MediaStream> source() const override { return source_; }
  void setFrameCallback(std::function<void(const VideoFrame&)> onFrame) override {
    if (!disposed_) onFrame_ = std::move(onFrame);
  }
  std::optional<VideoFrame> currentFrame() const override { return frame_; }
  std::uint64_t framesRendered() const override { return frames_; }
  void setVolume(double volume) override {
    volume_ = std::clamp(volume, 0.0, 1.0);
    applyVolume(volume_);
  }
  double volume() const override { return volume_; }
  void dispose() override {
    detach();
    onFrame_ = nullptr;
    disposed_ = true;
  }

 private:
  void show(const VideoFrame& frame) {
    frame_ = frame;
    ++frames_;
    if (onFrame_) onFrame_(frame);
  }
  void detach() {
    applyVolume(0.0);
    if (hub_) hub_->unlisten(listener_);
    hub_.reset();
    source_.reset();
    frame_.reset();
  }
  void applyVolume(double gain) {
    if (!source_) return;
    for (const auto& track : source_->tracksOf(MediaKind::Audio)) {
      if (auto remote = std::dynamic_pointer_cast<GstRemoteTrack>(track)) remote->setPlaybackGain(gain);
    }
  }

  std::shared_ptr<MediaStream> source_;
  std::shared_ptr<VideoFrameHub> hub_;
  int listener_ = 0;
  std::function<void(const VideoFrame&)> onFrame_;
  std::optional<VideoFrame> frame_;
  std::uint64_t frames_ = 0;
  double volume_ = 1.0;
  bool disposed_ = false;
};

}  // namespace

std::shared_ptr<VideoRenderer> makeVideoRenderer() { return std::make_shared<GstVideoRenderer>(); }

}  // namespace quatrima::media::gst
