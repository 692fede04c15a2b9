/*
 * Builds the engine's public objects and starts GStreamer the first time one of them needs it.
 * Microphone, connection and audio renderer requests share one lazily made pipeline per engine,
 * reached through `pipeline()`, and captured tracks come back wrapped in a new stream. Playback
 * has no object of its own per stream: a renderer only sets the gain of the remote tracks in its
 * source, whose sound already reaches the shared output. A microphone that fails to open by its
 * chosen id is tried once more as the default device.
 */
#include "app/services/media/gst_media_engine.h"

#include <gst/gst.h>

#include <atomic>
#include <stdexcept>

#include "app/services/media/gst_capture.h"
#include "app/services/media/gst_certificate.h"
#include "app/services/media/gst_peer_connection.h"
#include "app/services/media/gst_pipeline.h"
#include "app/services/media/gst_video_devices.h"
#include "app/services/media/gst_video_renderer.h"

namespace quatrima::media {
namespace gst {
namespace {

std::string randomId() {
  gchar* uuid = g_uuid_string_random();
  std::string id(uuid);
  g_free(uuid);
  return id;
}

// Plays a stream by raising the gain of its remote audio tracks and stops it by setting the gain
// to zero. Tracks added to the stream later keep their own gain until the next `setSource` or
// `setVolume`.
class GstAudioRenderer final : public AudioRenderer {
 public:
  explicit GstAudioRenderer(std::shared_ptr<AudioOutput> output) : output_(std::move(output)) {}
  ~GstAudioRenderer() override { dispose(); }

  void setSource(std::shared_ptr<MediaStream> stream) override {
    // The old stream is silenced while `source_` still names it; after the swap nothing here could
    // reach its tracks, and they would play on.
    apply(0.0);
    source_ = disposed_ ? nullptr : std::move(stream);
    apply(volume_);
  }
  std::shared_ptr<MediaStream> source() const override { return source_; }
  void setVolume(double volume) override {
    // 1.0 leaves the voice as it came and 4.0 is the ceiling, so a request for 6.0 is kept as 4.0.
    volume_ = std::clamp(volume, 0.0, 4.0);
    apply(volume_);
  }
  double volume() const override { return volume_; }
  qtk::Future<void> setOutputDevice(std::string deviceId) override {
    if (disposed_ || !output_) return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("ses çıkışı kapalı")));
    if (!output_->setDevice(deviceId)) {
      return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("ses çıkış aygıtı açılamadı: " + deviceId)));
    }
    return qtk::Future<void>::ready();
  }
  void dispose() override {
    // Must come before `source_` is dropped, since `apply` does nothing without a source. A second
    // call is harmless for the same reason.
    apply(0.0);
    source_.reset();
    output_.reset();
    disposed_ = true;
  }

 private:
  void apply(double gain) {
    if (!source_) return;
    for (const auto& track : source_->tracksOf(MediaKind::Audio)) {
      if (auto remote = std::dynamic_pointer_cast<GstRemoteTrack>(track)) remote->setPlaybackGain(gain);
    }
  }

  std::shared_ptr<AudioOutput> output_;
  std::shared_ptr<MediaStream> source_;
  double volume_ = 1.0;
  bool disposed_ = false;
};

class GstMediaEngine final : public MediaEngine {
 public:
  explicit GstMediaEngine(MediaEngineSettings settings) : settings_(std::move(settings)) {}

  qtk::Future<std::shared_ptr<MediaStream>> openMicrophone(AudioCaptureRequest request) override {
    // A call opens its microphone before its first connection: the certificate is made
    // meanwhile (GStreamer must be started before the worker builds its element).
    pipeline();
    prepareDtlsCertificate();
    return openMicrophoneWithFallback(std::move(request));
  }

  qtk::Future<std::shared_ptr<MediaStream>> openVideo(VideoCaptureRequest request) override {
    auto track = std::make_shared<GstLocalTrack>(pipeline(), MediaKind::Video, randomId());
    // The stream is made only after the capture has started; a failure leaves through the future
    // and no empty stream is handed out.
    co_await track->startVideo(request);
    auto stream = std::make_shared<MediaStream>(randomId());
    stream->addTrack(track);
    co_return stream;
  }

  std::shared_ptr<PeerConnection> createPeerConnection(PeerConfiguration configuration) override {
    const auto& started = pipeline();
    prepareDtlsCertificate();
    auto connection = std::make_shared<GstPeerConnection>(started, settings_, std::move(configuration));
    connection->start();
    return connection;
  }

  std::shared_ptr<AudioRenderer> createAudioRenderer() override {
    return std::make_shared<GstAudioRenderer>(pipeline()->output());
  }

  std::shared_ptr<VideoRenderer> createVideoRenderer() override { return makeVideoRenderer(); }

  qtk::Future<std::vector<VideoInputDevice>> listVideoInputs() override {
    gst_init(nullptr, nullptr);  // the camera preview may list devices before anything started GStreamer
    return qtk::Future<std::vector<VideoInputDevice>>::ready(listCameras());
  }

 private:
  qtk::Future<std::shared_ptr<MediaStream>> openMicrophoneWithFallback(AudioCaptureRequest request) {
    std::string failure;
    try {
      co_return co_await openCapture(request);
    } catch (const std::exception& error) {
      // An empty id already means the default device, so a second attempt would only repeat the
      // first.
      if (request.deviceId.empty()) throw;
      // The text is carried out of the handler because C++ allows no `co_await` inside a catch
      // block; the retry has to stand after it.
      failure = error.what();
    }
    pipeline()->poster().record("audio-device", "Seçili mikrofon açılamadı; varsayılan aygıt deneniyor.", "warning",
                               {{"error", failure}});
    request.deviceId.clear();
    co_return co_await openCapture(request);
  }

  qtk::Future<std::shared_ptr<MediaStream>> openCapture(AudioCaptureRequest request) {
    auto track = std::make_shared<GstLocalTrack>(pipeline(), MediaKind::Audio, randomId());
    co_await track->startAudio(request);
    auto stream = std::make_shared<MediaStream>(randomId());
    stream->addTrack(track);
    co_return stream;
  }

  // GStreamer starts with the first call that needs it, not with the window: its registry (a
  // scan of every plugin on a first start) and the pipeline would hold the first frame back
  // and stay resident in a client that never opens a microphone or a call.
  const std::shared_ptr<EnginePipeline>& pipeline() {
    if (!startedPipeline_) {
      gst_init(nullptr, nullptr);
      // Counted across all engines of the process, so their pipelines get different names: "q1",
      // then "q2".
      static std::atomic<int> engines{0};
      startedPipeline_ =
          std::make_shared<EnginePipeline>(LoopPoster(settings_.record), "q" + std::to_string(++engines),
                                           settings_.jitterBufferLatencyMs);
    }
    return startedPipeline_;
  }

  MediaEngineSettings settings_;
  std::shared_ptr<EnginePipeline> startedPipeline_;
};

}  // namespace
}  // namespace gst

std::shared_ptr<MediaEngine> makeGstMediaEngine(MediaEngineSettings settings) {
  return std::make_shared<gst::GstMediaEngine>(std::move(settings));
}

}  // namespace quatrima::media
