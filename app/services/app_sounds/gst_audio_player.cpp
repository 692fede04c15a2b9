#include <gst/gst.h>

#include <algorithm>
#include <memory>

#include "app/services/app_sounds/audio_player.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

// playbin flags: decode audio only, and apply the volume in the pipeline (the same on every
// sink, whatever the sound server does with stream volumes).
constexpr guint kPlayAudio = 0x2;
constexpr guint kPlaySoftVolume = 0x10;

// pulsesink buffer sizes in microseconds for the low-latency mode (defaults: 200 ms / 10 ms).
constexpr gint64 kLowLatencyBufferTime = 40000;
constexpr gint64 kLowLatencyLatencyTime = 10000;

bool gstreamerReady() {
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
  return ready;
}

class GstAudioPlayer final : public AudioPlayer {
 public:
  ~GstAudioPlayer() override { stop(); }

  void setOnComplete(std::function<void()> onComplete) override { state_->onComplete = std::move(onComplete); }

  bool play(const std::filesystem::path& file, double volume, AudioPlayMode mode) override {
    if (pipeline_ != nullptr || !gstreamerReady()) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;

    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    pipeline_ = gst_element_factory_make("playbin", nullptr);
    if (uri == nullptr || sink == nullptr || pipeline_ == nullptr) {
      g_free(uri);
      if (sink != nullptr) gst_object_unref(gst_object_ref_sink(sink));
      stop();
      return false;
    }
    if (mode == AudioPlayMode::lowLatency) {
      g_object_set(sink, "buffer-time", kLowLatencyBufferTime, "latency-time", kLowLatencyLatencyTime, nullptr);
    }
    g_object_set(pipeline_, "uri", uri, "audio-sink", sink, "flags", kPlayAudio | kPlaySoftVolume, "volume",
                 std::clamp(volume, 0.0, 1.0), nullptr);
    g_free(uri);

    GstBus* bus = gst_element_get_bus(pipeline_);
    busWatch_ = gst_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, onBusMessage, new std::weak_ptr<State>(state_),
                                       deleteWatchData);
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      stop();
      return false;
    }
    return true;
  }

 private:
  // Shared with the bus watch, which may still hold it while the player is being released.
  struct State {
    std::function<void()> onComplete;
    bool completed = false;
  };

  static void deleteWatchData(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }

  static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto type = GST_MESSAGE_TYPE(message);
    if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
    const std::weak_ptr<State> weak = *static_cast<std::weak_ptr<State>*>(data);
    auto state = weak.lock();
    if (!state || state->completed) return G_SOURCE_CONTINUE;
    state->completed = true;
    // Reported on a later loop turn, so the owner may release the player from its callback
    // without tearing the pipeline down inside the pipeline's own bus dispatch.
    qtk::Scheduler::current().post([weak] {
      if (auto alive = weak.lock(); alive && alive->onComplete) alive->onComplete();
    });
    return G_SOURCE_CONTINUE;
  }

  void stop() {
    if (busWatch_ != 0) {
      g_source_remove(busWatch_);
      busWatch_ = 0;
    }
    if (pipeline_ != nullptr) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  GstElement* pipeline_ = nullptr;
  guint busWatch_ = 0;
};

}  // namespace

std::unique_ptr<AudioPlayer> makeGstAudioPlayer() { return std::make_unique<GstAudioPlayer>(); }

}  // namespace quatrima
