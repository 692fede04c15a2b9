#include "app/services/media/gst_pipeline.h"

#include <algorithm>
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

AudioOutput::AudioOutput(std::shared_ptr<EnginePipeline> pipeline) : pipeline_(std::move(pipeline)) {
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
  // In the mixer's blocks (gst_latency.h): each block is handed over at its start, so the mixer
  // never waits on this source while a voice plays.
  g_object_set(silence_, "wave", 4 /* silence */, "is-live", TRUE, "samplesperbuffer", kMixerBlockSamples, nullptr);
  mixer_ = named("audiomixer", "mixer");
  configureVoiceMixer(mixer_, pipeline_->receiveLatencyMs());
  convert_ = named("audioconvert", "convert");
  resample_ = named("audioresample", "resample");
  format_ = named("capsfilter", "format");
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=2");
  g_object_set(format_, "caps", caps, nullptr);
  gst_caps_unref(caps);
  tee_ = named("tee", "tee");
  g_object_set(tee_, "allow-not-linked", TRUE, nullptr);
  queue_ = named("queue", "queue");
  sink_ = named("pulsesink", "sink");
  // Not asynchronous: joining a playing pipeline, a sink that waits for preroll would pause it.
  g_object_set(sink_, "client-name", kPipelineClientName, "async", FALSE, nullptr);
  configureVoicePlayback(sink_);
  GstElement* bin = pipeline_->bin();
  addAndLink(bin, {silence_, mixer_, convert_, resample_, format_, tee_, queue_, sink_});
  pipeline_->start({sink_, queue_, tee_, format_, resample_, convert_, mixer_, silence_});
}

AudioOutput::~AudioOutput() {
  while (!probes_.empty()) releaseEchoProbe(probes_.back().name);
  pipeline_->removeElements({silence_, mixer_, convert_, resample_, format_, tee_, queue_, sink_});
  pipeline_->unregisterOwner(prefix_);
}

std::string AudioOutput::acquireEchoProbe() {
  ProbeBranch branch;
  branch.name = prefix_ + "echo-probe" + std::to_string(++nextProbe_);
  branch.queue = makeElement("queue", (branch.name + "-queue").c_str());
  gst_util_set_object_arg(G_OBJECT(branch.queue), "leaky", "downstream");
  branch.probe = makeElement("webrtcechoprobe", branch.name.c_str());
  branch.sink = makeElement("fakesink", (branch.name + "-sink").c_str());
  g_object_set(branch.sink, "sync", TRUE, "async", FALSE, nullptr);
  addAndLink(pipeline_->bin(), {branch.queue, branch.probe, branch.sink});
  branch.teePad = gst_element_request_pad_simple(tee_, "src_%u");
  GstPad* input = gst_element_get_static_pad(branch.queue, "sink");
  gst_pad_link(branch.teePad, input);
  gst_object_unref(input);
  pipeline_->start({branch.sink, branch.probe, branch.queue});
  probes_.push_back(branch);
  return branch.name;
}

void AudioOutput::releaseEchoProbe(const std::string& name) {
  const auto it = std::find_if(probes_.begin(), probes_.end(), [&name](const ProbeBranch& b) { return b.name == name; });
  if (it == probes_.end()) return;
  gst_element_release_request_pad(tee_, it->teePad);
  gst_object_unref(it->teePad);
  pipeline_->removeElements({it->queue, it->probe, it->sink});
  probes_.erase(it);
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
