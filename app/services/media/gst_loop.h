// How the GStreamer engine gets from media threads back to the GLib main loop, and the small
// ownership helpers for GObject references. GStreamer raises its signals on its own threads;
// every handler only copies what it needs and posts a job here, so that the engine's state is
// touched on the loop alone and no exception ever unwinds through a GLib frame.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <string>

#include "app/services/media/media_types.h"

namespace quatrima::media::gst {

// Runs jobs on the loop the engine was made on, at a later turn; what a job throws is recorded
// with where it happened. Copies share one target; a posted job keeps what it needs alive.
class LoopPoster {
 public:
  explicit LoopPoster(MediaRecorder record);

  // Safe from any thread.
  void post(const char* where, std::function<void()> job) const;
  // The same after `delayMs` milliseconds.
  void postAfter(unsigned delayMs, const char* where, std::function<void()> job) const;
  // Runs `job` now, catching what it throws (for callbacks already on the loop).
  void guard(const char* where, const std::function<void()>& job) const;
  void record(const std::string& category, const std::string& message, const std::string& level,
              const nlohmann::json& details = nlohmann::json::object()) const;

 private:
  struct Target;
  std::shared_ptr<Target> target_;
};

// A plain function (a captureless lambda with `+`) as a GLib signal callback.
template <class Function>
GCallback callbackOf(Function* function) {
  return reinterpret_cast<GCallback>(function);
}

template <class T>
struct GstUnref {
  void operator()(T* object) const {
    if (object != nullptr) gst_object_unref(object);
  }
};
template <class T>
using GstRef = std::unique_ptr<T, GstUnref<T>>;

// A new element of `factory`, or std::runtime_error naming the missing plugin.
GstElement* makeElement(const char* factory, const char* name = nullptr);
// Adds the elements to `bin` and links them in order; std::runtime_error when a link fails.
void addAndLink(GstElement* bin, std::initializer_list<GstElement*> chain);

// The loudest and the mean-square level of a `level` element report, linear (0..1).
struct LevelReading {
  double peak = 0;
  double meanSquare = 0;
};
bool readLevelMessage(const GstStructure* report, LevelReading& reading);

}  // namespace quatrima::media::gst
