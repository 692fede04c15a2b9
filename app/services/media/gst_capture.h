// Local captures of the GStreamer engine. A capture encodes once; each connection that sends it
// takes the encoded buffers through its own intake (`gst_encoded_intake.h`), so a slow or failed
// connection never holds up the capture or the other connections (a shared tee would pass one
// branch's error back to the encoder), and a connection gets nothing until it is up.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/media/gst_encoded_intake.h"
#include "app/services/media/gst_pipeline.h"
#include "app/services/media/gst_video_frames.h"
#include "app/services/media/media_engine.h"

namespace quatrima::media::gst {

// Hands every encoded buffer of one capture to the intakes that are open (any thread).
class EncodedFanout {
 public:
  void attach(GstElement* appsink);
  void add(const std::shared_ptr<EncodedIntake>& intake);
  void remove(const std::shared_ptr<EncodedIntake>& intake);
  // Hands one encoded buffer with its caps to the open intakes (a new reference each).
  void deliver(GstBuffer* buffer, GstCaps* caps);
  // An Opus encoder in discontinuous transmission still puts out a frame of one or two bytes
  // every 20 ms of silence, which libopus says need not be sent; sent, they made a libwebrtc
  // receiver buffer about 190 ms of voice against them. Dropped here, for every connection at
  // once; the payloader stamps the next frame by its own time, so the silence is a gap in RTP time,
  // which is what discontinuous transmission means on the wire.
  static constexpr gsize kDtxSilenceMaxBytes = 2;
  void dropDtxSilence(bool drop) { dropDtxSilence_ = drop; }
  // Set once the first encoded buffer came out.
  bool flowing() const { return flowing_.load(); }
  // Called (on a media thread) with the first buffer.
  std::function<void()> onFirstBuffer;

 private:
  static GstFlowReturn onSample(GstElement* appsink, gpointer data);

  std::mutex mutex_;
  std::vector<std::shared_ptr<EncodedIntake>> intakes_;
  std::atomic<bool> flowing_{false};
  std::atomic<bool> dropDtxSilence_{false};
};

class GstLocalTrack final : public MediaStreamTrack, public std::enable_shared_from_this<GstLocalTrack> {
 public:
  GstLocalTrack(std::shared_ptr<EnginePipeline> pipeline, MediaKind kind, std::string id);
  ~GstLocalTrack() override;

  // Builds and starts the capture; completes with the first encoded buffer, fails with the
  // reason on an error of its elements or when nothing came within the time limit.
  qtk::Future<void> startAudio(const AudioCaptureRequest& request);
  qtk::Future<void> startVideo(const VideoCaptureRequest& request);

  const std::string& id() const override { return id_; }
  MediaKind kind() const override { return kind_; }
  bool remote() const override { return false; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  bool live() const override { return live_; }
  void stop() override;
  void setVolume(double volume) override;
  double audioLevel() const override { return live_ ? level_.peak : 0; }

  EncodedFanout& fanout() { return *fanout_; }
  // Asks a video encoder for a key frame (a connection that starts receiving needs one).
  void requestKeyFrame();
  // Video: the raw pictures, for a renderer of the own camera or screen.
  const std::shared_ptr<VideoFrameHub>& frames() const { return frames_; }
  std::string deviceId() const override { return deviceId_; }
  // Video: caps the encoder's bitrate and the frame rate sent (none: the capture's own).
  void setEncoding(const RtpEncodingParameters& encoding);
  // Key frames asked for since the capture started (a receiver's loss report or a new receiver).
  int keyFrameRequests() const { return keyFrameRequests_.load(); }
  // The totals the "media-source" statistics report.
  double totalAudioEnergy() const { return totalEnergy_; }
  double totalSamplesDuration() const { return totalDuration_; }
  AudioEnergy audioEnergy() const override { return {totalEnergy_, totalDuration_}; }

 private:
  // A new element named with this capture's prefix, already in the pipeline.
  GstElement* element(const char* factory, const char* role);
  // Links what `build` made, ending in the encoder, to an appsink and starts it.
  qtk::Future<void> startChain(const std::function<std::vector<GstElement*>()>& build);
  void fail(const std::string& reason);
  void releaseElements();

  std::shared_ptr<EnginePipeline> pipeline_;
  MediaKind kind_;
  std::string id_;
  std::string prefix_;
  std::shared_ptr<AudioOutput> output_;  // holds the echo probe a processed capture listens to
  std::string echoProbe_;
  std::vector<GstElement*> elements_;
  GstElement* volume_ = nullptr;  // audio: gain and mute
  GstElement* encoder_ = nullptr;
  GstElement* valve_ = nullptr;   // video: black when disabled is not worth a second chain: drop
  std::shared_ptr<EncodedFanout> fanout_ = std::make_shared<EncodedFanout>();
  std::optional<qtk::Completer<void>> starting_;
  bool enabled_ = true;
  bool live_ = true;
  double gain_ = 1.0;
  LevelReading level_;
  double totalEnergy_ = 0;
  double totalDuration_ = 0;
  // Video only.
  std::shared_ptr<VideoFrameHub> frames_;
  GstElement* format_ = nullptr;
  VideoCaptureRequest videoRequest_;
  std::string deviceId_;
  std::atomic<int> keyFrameRequests_{0};
};

}  // namespace quatrima::media::gst
