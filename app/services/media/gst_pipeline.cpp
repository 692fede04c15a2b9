#include "app/services/media/gst_pipeline.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "app/services/media/gst_latency.h"

namespace quatrima::media::gst {
namespace {

constexpr const char* kPipelineClientName = "Quatrima";

std::string errorTextOf(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error != nullptr && error->message != nullptr ? error->message : "bilinmeyen hata";
  if (error != nullptr) g_error_free(error);
  g_free(debug);
  return text;
}

}  // namespace

EnginePipeline::EnginePipeline(LoopPoster poster, std::string name, int receiveLatencyMs)
    : poster_(std::move(poster)), name_(std::move(name)), receiveLatencyMs_(receiveLatencyMs) {
  pipeline_ = gst_pipeline_new(name_.c_str());
  // One monotonic clock for everything: devices come and go, and the pipeline must not pick
  // a new clock (or lose it) when the sound server's elements do.
  GstClock* clock = gst_system_clock_obtain();
  g_object_set(clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
  gst_object_unref(clock);
  GstBus* bus = gst_element_get_bus(pipeline_);
  busWatch_ = gst_bus_add_watch(bus, &EnginePipeline::onBusMessage, this);
  gst_object_unref(bus);
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

EnginePipeline::~EnginePipeline() {
  if (busWatch_ != 0) g_source_remove(busWatch_);
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
}

std::string EnginePipeline::registerOwner(const std::string& kind, ElementOwner owner) {
  std::string prefix = name_ + "-" + kind + std::to_string(++nextOwner_) + "-";
  owners_[prefix] = std::move(owner);
  return prefix;
}

void EnginePipeline::unregisterOwner(const std::string& prefix) {
  if (owners_.erase(prefix) != 0) retired_.insert(prefix);
}

void EnginePipeline::start(std::initializer_list<GstElement*> elements) {
  for (GstElement* element : elements) gst_element_sync_state_with_parent(element);
}

void EnginePipeline::removeElements(std::initializer_list<GstElement*> elements) {
  for (GstElement* element : elements) {
    if (element == nullptr) continue;
    gst_element_set_locked_state(element, TRUE);
    gst_element_set_state(element, GST_STATE_NULL);
  }
  for (GstElement* element : elements) {
    if (element != nullptr && GST_OBJECT_PARENT(element) == GST_OBJECT(pipeline_)) gst_bin_remove(GST_BIN(pipeline_), element);
  }
}

std::shared_ptr<AudioOutput> EnginePipeline::output() {
  if (auto existing = output_.lock()) return existing;
  auto made = std::make_shared<AudioOutput>(shared_from_this());
  output_ = made;
  return made;
}

gboolean EnginePipeline::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* self = static_cast<EnginePipeline*>(data);
  self->poster_.guard("bus", [self, message] { self->dispatch(message); });
  return G_SOURCE_CONTINUE;
}

const ElementOwner* EnginePipeline::ownerOf(GstObject* source, bool& retired) const {
  retired = false;
  for (GstObject* object = source; object != nullptr; object = GST_OBJECT_PARENT(object)) {
    const char* objectName = GST_OBJECT_NAME(object);
    if (objectName == nullptr) continue;
    const std::string text(objectName);
    // Owner prefixes end at the second '-' after the engine's name.
    const auto kindEnd = text.find('-', name_.size() + 1);
    if (!text.starts_with(name_ + "-") || kindEnd == std::string::npos) continue;
    const std::string prefix = text.substr(0, kindEnd + 1);
    const auto it = owners_.find(prefix);
    if (it != owners_.end()) return &it->second;
    if (retired_.count(prefix) != 0) {
      retired = true;
      return nullptr;
    }
  }
  return nullptr;
}

void EnginePipeline::dispatch(GstMessage* message) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
      const std::string text = errorTextOf(message);
      bool retired = false;
      const ElementOwner* owner = ownerOf(GST_MESSAGE_SRC(message), retired);
      if (owner != nullptr && owner->onError) {
        owner->onError(text);
      } else if (!retired) {
        poster_.record("media", "Medya hattında hata", "warning",
                       {{"element", GST_OBJECT_NAME(GST_MESSAGE_SRC(message))}, {"error", text}});
      }
      break;
    }
    case GST_MESSAGE_ELEMENT: {
      LevelReading reading;
      if (readLevelMessage(gst_message_get_structure(message), reading)) {
        bool retired = false;
        const ElementOwner* owner = ownerOf(GST_MESSAGE_SRC(message), retired);
        if (owner != nullptr && owner->onLevel) owner->onLevel(GST_ELEMENT(GST_MESSAGE_SRC(message)), reading);
      }
      break;
    }
    case GST_MESSAGE_LATENCY:
      // Receivers and senders join while playing: their latency changes the pipeline's.
      gst_bin_recalculate_latency(GST_BIN(pipeline_));
      break;
    default:
      break;
  }
}

// What the output's probes share with the mixer's thread, which links them: a relink runs
// when no block passes the format's pad, on whichever thread finds it idle, possibly after the
// output went (`closed`).
struct EchoProbeChain {
  std::mutex lock;
  GstElement* bin = nullptr;
  GstElement* head = nullptr;  // the format: the probes follow it
  GstElement* tail = nullptr;  // the queue: the probes lead into it
  std::vector<GstElement*> wanted;   // linked in this order, each a reference
  std::vector<GstElement*> retired;  // still linked until the next relink, then stopped and removed
  bool closed = false;
};

namespace {

GstElement* peerElementOf(GstPad* source) {
  GstPad* peer = gst_pad_get_peer(source);
  if (peer == nullptr) return nullptr;
  GstElement* element = gst_pad_get_parent_element(peer);
  gst_object_unref(peer);
  return element;
}

// Runs with the format's pad idle: nothing is inside the probes or the queue's input then,
// since the mixer's thread pushes every block through all of them in one call.
GstPadProbeReturn relinkWhenIdle(GstPad* headSource, GstPadProbeInfo*, gpointer data) {
  EchoProbeChain& chain = **static_cast<std::shared_ptr<EchoProbeChain>*>(data);
  std::vector<GstElement*> retired;
  {
    std::lock_guard<std::mutex> guard(chain.lock);
    if (chain.closed) return GST_PAD_PROBE_REMOVE;
    // Unlink what is between the format and the queue now.
    GstPad* source = GST_PAD(gst_object_ref(headSource));
    while (GstElement* next = peerElementOf(source)) {
      GstPad* peer = gst_pad_get_peer(source);
      gst_pad_unlink(source, peer);
      gst_object_unref(peer);
      gst_object_unref(source);
      source = next == chain.tail ? nullptr : gst_element_get_static_pad(next, "src");
      gst_object_unref(next);
      if (source == nullptr) break;
    }
    if (source != nullptr) gst_object_unref(source);
    GstElement* previous = chain.head;
    for (GstElement* probe : chain.wanted) {
      gst_element_link(previous, probe);
      previous = probe;
    }
    gst_element_link(previous, chain.tail);
    retired.swap(chain.retired);
    // A probe learns when what it hears plays from the latency the pipeline hands its sinks:
    // a new one asks for it again.
    if (!chain.wanted.empty()) {
      GstElement* probe = chain.wanted.back();
      gst_element_post_message(probe, gst_message_new_latency(GST_OBJECT(probe)));
    }
  }
  for (GstElement* probe : retired) {
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(chain.bin), probe);
    gst_object_unref(probe);
  }
  return GST_PAD_PROBE_REMOVE;
}

}  // namespace

AudioOutput::AudioOutput(std::shared_ptr<EnginePipeline> pipeline)
    : pipeline_(std::move(pipeline)), probes_(std::make_shared<EchoProbeChain>()) {
  prefix_ = pipeline_->registerOwner("out", {.onError =
                                                 [poster = pipeline_->poster()](const std::string& error) {
                                                   poster.record("audio-device", "Ses çıkışı çalışmıyor", "warning",
                                                                 {{"error", error}});
                                                 },
                                             .onLevel = {}});
  const auto named = [this](const char* factory, const char* role) {
    return makeElement(factory, (prefix_ + role).c_str());
  };
  silence_ = named("audiotestsrc", "silence");
  // Several of the mixer's blocks at a time (gst_latency.h), each buffer handed over at its
  // start, so the mixer never waits on this source while a voice plays.
  g_object_set(silence_, "wave", 4 /* silence */, "is-live", TRUE, "samplesperbuffer",
               silenceBufferSamples(pipeline_->receiveLatencyMs()), nullptr);
  mixer_ = named("audiomixer", "mixer");
  configureVoiceMixer(mixer_, pipeline_->receiveLatencyMs());
  convert_ = named("audioconvert", "convert");
  resample_ = named("audioresample", "resample");
  format_ = named("capsfilter", "format");
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2");
  g_object_set(format_, "caps", caps, nullptr);
  gst_caps_unref(caps);
  // Kept: without it the mixer's thread waits in the sink, and every voice's thread then waits
  // on the mixer (measured: the jitter buffers went to sleep 810 times a second with 8 peers
  // instead of 481).
  queue_ = named("queue", "queue");
  sink_ = named("pulsesink", "sink");
  // Not asynchronous: joining a playing pipeline, a sink that waits for preroll would pause it.
  g_object_set(sink_, "client-name", kPipelineClientName, "async", FALSE, nullptr);
  configureVoicePlayback(sink_);
  GstElement* bin = pipeline_->bin();
  addAndLink(bin, {silence_, mixer_, convert_, resample_, format_, queue_, sink_});
  probes_->bin = bin;
  probes_->head = format_;
  probes_->tail = queue_;
  pipeline_->start({sink_, queue_, format_, resample_, convert_, mixer_, silence_});
}

AudioOutput::~AudioOutput() {
  std::vector<GstElement*> probes;
  {
    std::lock_guard<std::mutex> guard(probes_->lock);
    probes_->closed = true;
    probes.swap(probes_->wanted);
    probes.insert(probes.end(), probes_->retired.begin(), probes_->retired.end());
    probes_->retired.clear();
  }
  pipeline_->removeElements({silence_, mixer_, convert_, resample_, format_, queue_, sink_});
  for (GstElement* probe : probes) {
    pipeline_->removeElements({probe});
    gst_object_unref(probe);
  }
  pipeline_->unregisterOwner(prefix_);
}

void AudioOutput::relinkProbes() {
  GstPad* source = gst_element_get_static_pad(format_, "src");
  gst_pad_add_probe(source, GST_PAD_PROBE_TYPE_IDLE, &relinkWhenIdle, new std::shared_ptr<EchoProbeChain>(probes_),
                    [](gpointer data) { delete static_cast<std::shared_ptr<EchoProbeChain>*>(data); });
  gst_object_unref(source);
}

std::string AudioOutput::acquireEchoProbe() {
  const std::string name = prefix_ + "echo-probe" + std::to_string(++nextProbe_);
  GstElement* probe = makeElement("webrtcechoprobe", name.c_str());
  gst_bin_add(GST_BIN(pipeline_->bin()), probe);
  // Playing before it is linked: the mixer's thread pushes into it as soon as it is.
  pipeline_->start({probe});
  {
    std::lock_guard<std::mutex> guard(probes_->lock);
    probes_->wanted.push_back(GST_ELEMENT(gst_object_ref(probe)));
  }
  relinkProbes();
  return name;
}

void AudioOutput::releaseEchoProbe(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(probes_->lock);
    auto& wanted = probes_->wanted;
    const auto it =
        std::find_if(wanted.begin(), wanted.end(), [&name](GstElement* probe) { return name == GST_OBJECT_NAME(probe); });
    if (it == wanted.end()) return;
    probes_->retired.push_back(*it);
    wanted.erase(it);
  }
  relinkProbes();
}

GstPad* AudioOutput::requestInput() { return gst_element_request_pad_simple(mixer_, "sink_%u"); }

void AudioOutput::releaseInput(GstPad* pad) {
  if (pad == nullptr) return;
  gst_element_release_request_pad(mixer_, pad);
  gst_object_unref(pad);
}

bool AudioOutput::setDevice(const std::string& deviceId) {
  g_object_set(sink_, "device", deviceId.empty() ? nullptr : deviceId.c_str(), nullptr);
  device_ = deviceId;
  return true;
}

}  // namespace quatrima::media::gst
