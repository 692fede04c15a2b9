/*
 * Carries work from other threads to one GLib main context, and holds helpers that build elements
 * and read level reports. Each posted job becomes a GLib source attached to the context that was
 * the thread default when the poster was constructed, so a poster must be made on the thread whose
 * loop is to run the jobs. When the source fires, the job runs inside `guard`, and what it throws
 * ends in the media recorder through `record`.
 */
#include "app/services/media/gst_loop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quatrima::media::gst {
namespace {

struct PostedJob {
  std::function<void()> job;
  const char* where;
  // A copy of the poster, so the context and the recorder outlive the job's wait even when the
  // poster that queued it is gone.
  LoopPoster poster;
};

}  // namespace

struct LoopPoster::Target {
  GMainContext* context = g_main_context_ref_thread_default();
  MediaRecorder record;

  ~Target() { g_main_context_unref(context); }
};

LoopPoster::LoopPoster(MediaRecorder record) : target_(std::make_shared<Target>()) {
  target_->record = std::move(record);
}

void LoopPoster::post(const char* where, std::function<void()> job) const { postAfter(0, where, std::move(job)); }

void LoopPoster::postAfter(unsigned delayMs, const char* where, std::function<void()> job) const {
  auto* posted = new PostedJob{std::move(job), where, *this};
  GSource* source = delayMs == 0 ? g_idle_source_new() : g_timeout_source_new(delayMs);
  // Idle sources start at a lower priority than timeouts. With one priority for both, an immediate
  // job does not wait behind ordinary loop work, and immediate jobs run in the order they were
  // posted.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The destroy notify frees the job, so it is deleted whether it ran or its source was destroyed
  // first.
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PostedJob*>(data);
        self->poster.guard(self->where, self->job);
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<PostedJob*>(data); });
  g_source_attach(source, target_->context);
  g_source_unref(source);
}

void LoopPoster::guard(const char* where, const std::function<void()>& job) const {
  try {
    job();
  } catch (const std::exception& error) {
    record("media", std::string("Medya işi başarısız: ") + where, "error", {{"error", error.what()}});
  } catch (...) {
    record("media", std::string("Medya işi başarısız: ") + where, "error", {{"error", "unknown"}});
  }
}

void LoopPoster::record(const std::string& category, const std::string& message, const std::string& level,
                        const nlohmann::json& details) const {
  if (!target_->record) return;
  try {
    target_->record(category, message, level, details);
  } catch (...) {
    // The recorder is the last resort for failures; nothing is left to tell.
  }
}

GstElement* makeElement(const char* factory, const char* name) {
  GstElement* element = gst_element_factory_make(factory, name);
  if (element == nullptr) throw std::runtime_error(std::string("GStreamer bileşeni eksik: ") + factory);
  return element;
}

void addAndLink(GstElement* bin, std::initializer_list<GstElement*> chain) {
  // All elements go into the bin before the first link, because elements can be linked only inside
  // a common parent. The bin owns them from here, and they stay in it when a link fails.
  for (GstElement* element : chain) gst_bin_add(GST_BIN(bin), element);
  GstElement* previous = nullptr;
  for (GstElement* element : chain) {
    if (previous != nullptr && !gst_element_link(previous, element)) {
      throw std::runtime_error(std::string("GStreamer bağlantısı kurulamadı: ") + GST_ELEMENT_NAME(previous) + " -> " +
                               GST_ELEMENT_NAME(element));
    }
    previous = element;
  }
}

// Returns false and leaves `reading` untouched when the message is not a level report or lacks a
// field. Of several channels the loudest one counts.
bool readLevelMessage(const GstStructure* report, LevelReading& reading) {
  if (report == nullptr || !gst_structure_has_name(report, "level")) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the level element reports GValueArrays
  const auto channelsOf = [report](const char* field) -> const GValueArray* {
    const GValue* value = gst_structure_get_value(report, field);
    return value != nullptr && G_VALUE_HOLDS_BOXED(value) ? static_cast<const GValueArray*>(g_value_get_boxed(value))
                                                           : nullptr;
  };
  const GValueArray* peaks = channelsOf("peak");
  const GValueArray* rms = channelsOf("rms");
  if (peaks == nullptr || rms == nullptr) return false;
  reading = {};
  for (guint i = 0; i < peaks->n_values; ++i) {
    const GValue* channel = g_value_array_get_nth(const_cast<GValueArray*>(peaks), i);
    // Decibels to linear amplitude: -20 dB gives 10^(-20/20) = 0.1, and the same value as RMS
    // gives a mean square of 0.01.
    if (G_VALUE_HOLDS_DOUBLE(channel)) reading.peak = std::max(reading.peak, std::pow(10.0, g_value_get_double(channel) / 20.0));
  }
  for (guint i = 0; i < rms->n_values; ++i) {
    const GValue* channel = g_value_array_get_nth(const_cast<GValueArray*>(rms), i);
    if (G_VALUE_HOLDS_DOUBLE(channel)) {
      const double linear = std::pow(10.0, g_value_get_double(channel) / 20.0);
      reading.meanSquare = std::max(reading.meanSquare, linear * linear);
    }
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return true;
}

}  // namespace quatrima::media::gst
