/*
 * Captures a microphone inside a shared pipeline and hands its encoded packets to the connections
 * that send them. A track builds its elements, links them into a chain ending in an appsink, and
 * counts as started once the first sample arrives there. From then on the fan-out queues each
 * packet with its open intakes and wakes the send pump. Samples arrive on a streaming thread, so
 * the start is completed through the pipeline's poster. Failure, stopping and destruction all end
 * in releaseElements.
 */
#include "app/services/media/gst_capture.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <stdexcept>

#include "app/services/media/desktop_portal.h"
#include "app/services/media/gst_latency.h"

namespace quatrima::media::gst {
namespace {

constexpr const char* kCaptureClientName = "Quatrima";
constexpr unsigned kStartLimitMs = 5000;
// Also the weight of each level reading in the energy total, so the two must stay equal.
constexpr guint64 kLevelIntervalNs = 50 * GST_MSECOND;

}  // namespace

void EncodedFanout::attach(GstElement* appsink) {
  // A sink that joins a playing pipeline must not ask for preroll: the pipeline would fall back
  // to paused, where the live sources that could preroll it produce nothing.
  g_object_set(appsink, "emit-signals", TRUE, "sync", FALSE, "async", FALSE, "max-buffers", 4, "drop", TRUE, nullptr);
  g_signal_connect(appsink, "new-sample", G_CALLBACK(&EncodedFanout::onSample), this);
}

void EncodedFanout::add(const std::shared_ptr<EncodedIntake>& intake) {
  std::lock_guard lock(mutex_);
  // Adding an intake twice keeps one entry, so it is not offered the same packet twice.
  if (std::find(intakes_.begin(), intakes_.end(), intake) == intakes_.end()) intakes_.push_back(intake);
}

void EncodedFanout::remove(const std::shared_ptr<EncodedIntake>& intake) {
  std::lock_guard lock(mutex_);
  std::erase(intakes_, intake);
}

void EncodedFanout::deliver(GstBuffer* buffer, GstCaps* caps) {
  // With DTX on, packets up to this size stand for silence and are not sent at all.
  if (dropDtxSilence_.load() && gst_buffer_get_size(buffer) <= kDtxSilenceMaxBytes) return;
  // Only queued here: the pump's thread pushes into the connections, so the encoder's thread
  // never waits on one of them.
  std::vector<std::shared_ptr<EncodedIntake>> ready;
  {
    std::lock_guard lock(mutex_);
    for (const auto& intake : intakes_) {
      if (intake->open.load() && intake->offer(buffer, caps)) ready.push_back(intake);
    }
  }
  // Called after the lock is released, so the pump cannot hold up add or remove. The shared
  // pointers keep an intake alive if it is removed meanwhile.
  if (!ready.empty()) handToSendPump(std::move(ready));
}

GstFlowReturn EncodedFanout::onSample(GstElement* appsink, gpointer data) {
  auto* self = static_cast<EncodedFanout*>(data);
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
  if (sample == nullptr) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  // exchange lets just the sample that turns flowing_ true run the hook. The hook is read without
  // a lock, so it must be set before the elements start.
  if (!self->flowing_.exchange(true) && self->onFirstBuffer) self->onFirstBuffer();
  if (buffer != nullptr) self->deliver(buffer, caps);
  // Buffer and caps are borrowed from the sample, so it is released last.
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstLocalTrack::GstLocalTrack(std::shared_ptr<EnginePipeline> pipeline, MediaKind kind, std::string id)
    : pipeline_(std::move(pipeline)), kind_(kind), id_(std::move(id)) {}

GstLocalTrack::~GstLocalTrack() { releaseElements(); }

// Builds source, conversion, optional voice processing, volume, level and Opus encoder, in that
// order. The owner is registered first because its prefix goes into the element names. Its
// callbacks hold weak pointers, so the registration does not keep the track alive.
qtk::Future<void> GstLocalTrack::startAudio(const AudioCaptureRequest& request) {
  const bool processed = !request.raw();
  if (request.echoCancellation) {
    output_ = pipeline_->output();
    echoProbe_ = output_->acquireEchoProbe();
  }
  std::weak_ptr<GstLocalTrack> weak = weak_from_this();
  prefix_ = pipeline_->registerOwner(
      "mic", {.onError = [weak](const std::string& error) {
                if (auto self = weak.lock()) self->fail(error);
              },
              .onLevel = [weak](GstElement*, const LevelReading& reading) {
                if (auto self = weak.lock()) {
                  self->level_ = reading;
                  const double seconds = static_cast<double>(kLevelIntervalNs) / GST_SECOND;
                  // Mean square times seconds: a reading of 0.04 adds 0.04 * 0.05 = 0.002, and
                  // twenty readings make one second of duration.
                  self->totalEnergy_ += reading.meanSquare * seconds;
                  self->totalDuration_ += seconds;
                }
              }});
  // The lambda may hold `request` by reference because startChain runs it before returning.
  return startChain([this, &request, processed] {
    const auto named = [this](const char* factory, const char* role) { return element(factory, role); };
    GstElement* source = named("pulsesrc", "source");
    if (!request.deviceId.empty()) g_object_set(source, "device", request.deviceId.c_str(), nullptr);
    g_object_set(source, "client-name", kCaptureClientName, nullptr);
    configureVoiceCapture(source);
    std::vector<GstElement*> chain = {source, named("audioconvert", "convert"), named("audioresample", "resample")};
    GstElement* format = named("capsfilter", "format");
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    chain.push_back(format);
    if (processed) {
      // The processing puts the voice 13.3-14 ms later in its stream (measured): echo cancellation
      // 7.0 ms, noise suppression 6.0 and, at 48 kHz, 0.85 for splitting the band, which any of
      // the four pays. Fixed lengths inside the processing library; none of its settings moves them.
      GstElement* dsp = named("webrtcdsp", "dsp");
      if (!echoProbe_.empty()) g_object_set(dsp, "probe", echoProbe_.c_str(), nullptr);
      g_object_set(dsp, "echo-cancel", request.echoCancellation ? TRUE : FALSE,
                   "noise-suppression", request.noiseSuppression ? TRUE : FALSE, "gain-control",
                   request.autoGainControl ? TRUE : FALSE, "high-pass-filter", request.highpassFilter ? TRUE : FALSE,
                   nullptr);
      chain.push_back(dsp);
      chain.push_back(named("audioconvert", "dsp-convert"));
    }
    // Volume sits ahead of the level meter, so gain and muting show in the measured level as well
    // as in what is sent.
    volume_ = named("volume", "volume");
    gain_ = std::clamp(request.gain, 0.0, 2.0);
    g_object_set(volume_, "volume", gain_, nullptr);
    GstElement* level = named("level", "level");
    g_object_set(level, "interval", kLevelIntervalNs, "post-messages", TRUE, nullptr);
    GstElement* encoder = named("opusenc", "encoder");
    configureVoiceEncoder(encoder);
    // Read back from the encoder, so the fan-out follows what configureVoiceEncoder really set.
    gboolean dtx = FALSE;
    g_object_get(encoder, "dtx", &dtx, nullptr);
    fanout_->dropDtxSilence(dtx != FALSE);
    chain.insert(chain.end(), {volume_, level, encoder});
    return chain;
  });
}

// Needs prefix_ to be set. The bin owns the element; elements_ holds bare pointers that are valid
// until releaseElements.
GstElement* GstLocalTrack::element(const char* factory, const char* role) {
  GstElement* made = makeElement(factory, (prefix_ + role).c_str());
  // In the pipeline at once, so that a later failure releases it with the others.
  gst_bin_add(GST_BIN(pipeline_->bin()), made);
  elements_.push_back(made);
  return made;
}

// Calls `build`, adds the appsink and links neighbours in order. A failure there releases whatever
// was already made and comes back as a failed future, not as a throw. Otherwise the future settles
// on the first sample, an error or the time limit, whichever comes first.
qtk::Future<void> GstLocalTrack::startChain(const std::function<std::vector<GstElement*>()>& build) {
  std::vector<GstElement*> chain;
  try {
    chain = build();
    chain.push_back(element("appsink", "sink"));
    for (std::size_t i = 1; i < chain.size(); ++i) {
      if (!gst_element_link(chain[i - 1], chain[i])) throw std::runtime_error("yakalama hattı kurulamadı");
    }
  } catch (const std::exception&) {
    releaseElements();
    return qtk::Future<void>::failed(std::current_exception());
  }
  GstElement* appsink = chain.back();
  fanout_->attach(appsink);
  // Set before any element starts, so that the first sample finds a start to complete.
  starting_.emplace();
  qtk::Future<void> started = starting_->future();
  std::weak_ptr<GstLocalTrack> weak = weak_from_this();
  const LoopPoster poster = pipeline_->poster();
  fanout_->onFirstBuffer = [weak, poster] {
    poster.post("capture started", [weak] {
      auto self = weak.lock();
      if (self && self->starting_) {
        // Moved out and cleared before completing, because the code this resumes may call back
        // into the track and must not find the start still pending.
        qtk::Completer<void> completer = std::move(*self->starting_);
        self->starting_.reset();
        completer.complete();
      }
    });
  };
  // Once the start has settled, starting_ is empty and the timer does nothing.
  poster.postAfter(kStartLimitMs, "capture time limit", [weak] {
    if (auto self = weak.lock(); self && self->starting_) self->fail("aygıt yanıt vermedi");
  });
  // From the sink back to the source, so that each element is ready before the one ahead of it
  // pushes data.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  return started;
}

// While starting, the reason goes to whoever awaits the start; afterwards nobody waits, so it is
// recorded as a warning. The error and time-limit callbacks call this through a locked shared
// pointer, which keeps the track alive if the resumed code drops it.
void GstLocalTrack::fail(const std::string& reason) {
  const bool wasStarting = starting_.has_value();
  if (wasStarting) {
    qtk::Completer<void> completer = std::move(*starting_);
    starting_.reset();
    completer.completeError(std::make_exception_ptr(std::runtime_error(reason)));
  } else {
    pipeline_->poster().record(kind_ == MediaKind::Audio ? "audio-device" : "video-device", "Yakalama durdu", "warning",
                               {{"error", reason}});
  }
  // A device that fails stops its capture for good; the tracks read as ended.
  live_ = false;
  releaseElements();
}

void GstLocalTrack::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Muting keeps silent audio flowing through the encoder, while the valve discards its buffers
  // outright.
  if (volume_ != nullptr) g_object_set(volume_, "mute", enabled ? FALSE : TRUE, nullptr);
  if (valve_ != nullptr) g_object_set(valve_, "drop", enabled ? FALSE : TRUE, nullptr);
  if (!enabled) level_ = {};
}

void GstLocalTrack::requestKeyFrame() {
  if (encoder_ == nullptr || kind_ != MediaKind::Video) return;
  ++keyFrameRequests_;
  GstStructure* request = gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr);
  // An upstream event sent to the encoder arrives as if a downstream element had asked for the key
  // frame.
  gst_element_send_event(encoder_, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, request));
}

void GstLocalTrack::setVolume(double volume) {
  // Limited to 0 to 2, so 3.5 becomes 2. The value is kept even when no volume element exists.
  gain_ = std::clamp(volume, 0.0, 2.0);
  if (volume_ != nullptr) g_object_set(volume_, "volume", gain_, nullptr);
}

void GstLocalTrack::stop() {
  live_ = false;
  level_ = {};
  releaseElements();
}

void GstLocalTrack::releaseElements() {
  if (!elements_.empty()) {
    for (GstElement* element : elements_) {
      // Locked first, so that a state change of the running pipeline cannot start the element
      // again before it is removed. All are stopped before the first is taken out. Going to NULL
      // waits for streaming threads, so this must not run on one of them.
      gst_element_set_locked_state(element, TRUE);
      gst_element_set_state(element, GST_STATE_NULL);
    }
    for (GstElement* element : elements_) gst_bin_remove(GST_BIN(pipeline_->bin()), element);
    elements_.clear();
    // The bin held the elements, so these pointers are dead now; null makes the setters skip them.
    volume_ = nullptr;
    valve_ = nullptr;
    encoder_ = nullptr;
    format_ = nullptr;
  }
  if (!prefix_.empty()) pipeline_->unregisterOwner(prefix_);
  prefix_.clear();
  // The probe is handed back by name, so this comes before the name is cleared and after the
  // elements using it are gone.
  if (output_ && !echoProbe_.empty()) output_->releaseEchoProbe(echoProbe_);
  echoProbe_.clear();
  output_.reset();
  // A screen the desktop portal casts is this capture's alone: it ends with it.
  if (kind_ == MediaKind::Video && videoRequest_.kind == VideoSourceKind::Screen) {
    releasePortalScreenSource(videoRequest_.deviceId);
  }
}

}  // namespace quatrima::media::gst
