/*
 * Plays the microphone back to the speaker through a GStreamer pipeline and measures its loudness
 * on the way. start builds and links the elements, then returns a future that bus messages settle:
 * it completes once the pipeline reaches playing and fails on an error or a stop. Those messages
 * arrive on the GLib main loop, so that loop must run. Level reports raise a stored peak, which
 * takeAudioLevel reads and clears. stop tears the pipeline down, after which start may build a new
 * one.
 */
#include "app/services/audio/gst_mic_loopback.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace quatrima {
namespace {

// Typed as 64 bits because it is passed through g_object_set's variable arguments, where a
// narrower value would be misread.
constexpr guint64 kLevelIntervalNs = 50 * GST_MSECOND;
constexpr const char* kClientName = "Quatrima";

// A new element, already inside `bin` so that the bin releases it on every path.
GstElement* addElement(GstElement* bin, const char* factory) {
  // The new element has a floating reference, which gst_bin_add takes over. It is checked for null
  // first because a missing plugin yields no element.
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) {
    throw std::runtime_error(std::string("ses bileşeni eksik (") + factory + ")");
  }
  gst_bin_add(GST_BIN(bin), element);
  return element;
}

// Reads the message without consuming it; the caller still owns it and has to release it.
std::string errorText(GstMessage* message) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error != nullptr && error->message != nullptr ? error->message : "bilinmeyen hata";
  if (error != nullptr) g_error_free(error);
  return "ses aygıtı açılamadı (" + text + ")";
}

// The loudest channel of a level report's "peak" (dB) as a linear sample level.
std::optional<double> peakOf(const GstStructure* report) {
  const GValue* peaks = gst_structure_get_value(report, "peak");
  if (peaks == nullptr || !G_VALUE_HOLDS_BOXED(peaks)) return std::nullopt;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the level element reports a GValueArray
  const GValueArray* channels = static_cast<const GValueArray*>(g_value_get_boxed(peaks));
  if (channels == nullptr) return std::nullopt;
  // Silence can be reported as minus infinity dB, which converts to 0, so 0 is a fitting start for
  // the maximum.
  double loudest = 0;
  for (guint i = 0; i < channels->n_values; ++i) {
    const GValue* channel = g_value_array_get_nth(const_cast<GValueArray*>(channels), i);
    // Decibels become a linear level by 10^(dB/20): 0 dB gives 1.0 and -20 dB gives 0.1. With
    // channels at -20 and -6 dB the result is about 0.5.
    if (G_VALUE_HOLDS_DOUBLE(channel)) loudest = std::max(loudest, std::pow(10.0, g_value_get_double(channel) / 20.0));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return loudest;
}

}  // namespace

struct GstMicLoopback::Pipeline {
  GstElement* pipeline = nullptr;
  guint busWatch = 0;
  // Highest linear level reported since takeAudioLevel last cleared it.
  double peak = 0;
  // Holds a value just while a start is undecided; finishStart empties it, so the future is
  // settled once.
  std::optional<qtk::Completer<void>> starting;

  ~Pipeline() { release(); }

  // Safe to repeat, since each part is skipped once it is gone. The watch goes first because its
  // handler uses this object and the pipeline.
  void release() {
    if (busWatch != 0) g_source_remove(busWatch);
    busWatch = 0;
    if (pipeline != nullptr) {
      // An element must be in the NULL state before its last reference is dropped; this also
      // closes the devices.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      pipeline = nullptr;
    }
    // A start still waiting fails here instead of leaving its caller waiting forever. After a
    // finished start this does nothing.
    finishStart("Mikrofon testi durduruldu.");
  }

  void finishStart(const std::optional<std::string>& failure) {
    if (!starting) return;
    // Moved out and cleared before completing, so code that runs on completion and calls stop
    // finds no pending start. No member is touched afterwards.
    qtk::Completer<void> completer = std::move(*starting);
    starting.reset();
    if (failure) {
      completer.completeError(std::make_exception_ptr(std::runtime_error(*failure)));
    } else {
      completer.complete();
    }
  }

  static gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Pipeline*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ELEMENT:
        if (const GstStructure* report = gst_message_get_structure(message);
            report != nullptr && gst_structure_has_name(report, "level")) {
          // Several reports can arrive between two reads, so the larger value is kept: 0.2
          // followed by 0.1 leaves 0.2.
          if (const std::optional<double> peak = peakOf(report)) self->peak = std::max(self->peak, *peak);
        }
        break;
      case GST_MESSAGE_STATE_CHANGED:
        // The elements inside post state changes of their own; the pipeline's message is the one
        // that tells the whole chain is playing.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->pipeline)) {
          GstState newState = GST_STATE_NULL;
          gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
          if (newState == GST_STATE_PLAYING) self->finishStart(std::nullopt);
        }
        break;
      case GST_MESSAGE_ERROR:
        // A device that fails while playing just goes quiet: the meter then reads 0.
        self->finishStart(errorText(message));
        break;
      default:
        break;
    }
    return G_SOURCE_CONTINUE;
  }
};

// Creating the Pipeline struct calls nothing in GStreamer, so gst_init may follow it; the elements
// are made later, in start.
GstMicLoopback::GstMicLoopback() : pipeline_(std::make_unique<Pipeline>()) { gst_init(nullptr, nullptr); }

GstMicLoopback::~GstMicLoopback() = default;

MicLoopbackFactory GstMicLoopback::factory() {
  return [] { return std::make_shared<GstMicLoopback>(); };
}

qtk::Future<void> GstMicLoopback::start(MicLoopbackRequest request) {
  Pipeline& p = *pipeline_;
  // Refuses a second start while a pipeline exists and leaves the running one untouched. After
  // stop or a failed start the pointer is null again.
  if (p.pipeline != nullptr) return qtk::Future<void>::failed(std::make_exception_ptr(std::logic_error("started twice")));
  try {
    p.pipeline = gst_pipeline_new("quatrima-mic-test");
    GstElement* bin = p.pipeline;
    GstElement* source = addElement(bin, "pulsesrc");
    // An empty id leaves the property unset, so the element chooses its default device.
    if (!request.inputDeviceId.empty()) g_object_set(source, "device", request.inputDeviceId.c_str(), nullptr);
    g_object_set(source, "client-name", kClientName, nullptr);

    // The order in this list is the order of the sound path; the loop below links neighbours.
    std::vector<GstElement*> chain{source, addElement(bin, "audioconvert"), addElement(bin, "audioresample")};
    // webrtcdsp accepts a limited set of formats and sample rates, so the converter and resampler
    // ahead of it are needed. The second converter adapts its output for the volume element.
    if (request.processed) {
      GstElement* dsp = addElement(bin, "webrtcdsp");
      g_object_set(dsp, "echo-cancel", TRUE, "noise-suppression", request.noiseSuppression ? TRUE : FALSE,
                   "gain-control", request.autoGain ? TRUE : FALSE, "high-pass-filter", TRUE, nullptr);
      chain.push_back(dsp);
      chain.push_back(addElement(bin, "audioconvert"));
    }
    GstElement* volume = addElement(bin, "volume");
    // 1.0 leaves the sound unchanged; a request of 3.5 is cut to 2.0.
    g_object_set(volume, "volume", std::clamp(request.gain, 0.0, 2.0), nullptr);
    GstElement* level = addElement(bin, "level");
    g_object_set(level, "interval", kLevelIntervalNs, "post-messages", TRUE, nullptr);
    chain.push_back(volume);
    // The level element sits after the volume element, so the meter shows the gain the user has
    // chosen.
    chain.push_back(level);
    // The echo canceller learns what is played from the probe on the playback side.
    if (request.processed) chain.push_back(addElement(bin, "webrtcechoprobe"));
    chain.push_back(addElement(bin, "audioconvert"));
    chain.push_back(addElement(bin, "audioresample"));
    GstElement* sink = addElement(bin, "pulsesink");
    if (!request.outputDeviceId.empty()) g_object_set(sink, "device", request.outputDeviceId.c_str(), nullptr);
    g_object_set(sink, "client-name", kClientName, nullptr);
    chain.push_back(sink);
    // Starts at 1 because each step links an element to its predecessor: the plain chain has 8
    // elements and 7 links, the processed one 11 and 10.
    for (std::size_t i = 1; i < chain.size(); ++i) {
      if (!gst_element_link(chain[i - 1], chain[i])) throw std::runtime_error("ses hattı kurulamadı");
    }
  } catch (const std::exception&) {
    // Frees the pipeline together with the elements added so far. No start is pending yet, so the
    // error is returned through a separate failed future.
    p.release();
    return qtk::Future<void>::failed(std::current_exception());
  }

  GstBus* bus = gst_element_get_bus(p.pipeline);
  p.busWatch = gst_bus_add_watch(bus, &Pipeline::onMessage, &p);
  // Set up before the state change so that a completer is waiting when the first message is
  // handled.
  p.starting.emplace();
  qtk::Future<void> started = p.starting->future();
  if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The main loop has not handled the bus yet, so the error's text can be taken from it
    // directly.
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    const std::string failure = error != nullptr ? errorText(error) : "ses aygıtı açılamadı";
    if (error != nullptr) gst_message_unref(error);
    // Must come before release, which would otherwise settle the future with the text for a
    // stopped test.
    p.finishStart(failure);
    gst_object_unref(bus);
    p.release();
    return started;
  }
  gst_object_unref(bus);
  return started;
}

void GstMicLoopback::stop() { pipeline_->release(); }

// Returns the peak since the previous call and restarts the measurement; a second call before a
// new level report gives 0.
double GstMicLoopback::takeAudioLevel() {
  const double peak = pipeline_->peak;
  pipeline_->peak = 0;
  return peak;
}

}  // namespace quatrima
