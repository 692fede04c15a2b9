/*
 * Lists audio devices and reports their changes through one GStreamer device monitor, which lives
 * as long as the source object. Listing works whether or not watching has started. Watching
 * attaches a bus handler that calls the stored callback from the GLib main loop, so that loop has
 * to run for changes to arrive. Stopping detaches the handler but keeps the monitor, and a later
 * watch can start it again.
 */
#include "app/services/audio/gst_audio_device_source.h"

#include <gst/gst.h>

#include <stdexcept>
#include <string>

namespace quatrima {
namespace {

// Device classes in GStreamer's naming; they serve both as monitor filters and to sort devices
// into inputs and outputs.
constexpr const char* kInputClass = "Audio/Source";
constexpr const char* kOutputClass = "Audio/Sink";

// Takes ownership of the text: it is copied, then freed. Null gives an empty string, and g_free
// accepts null.
std::string takeText(gchar* text) {
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// The sound server's name of the device: what pulsesrc and pulsesink take as "device".
std::string deviceIdOf(GstDevice* device) {
  // Not every device type has this property, and reading a missing one would log a GLib warning,
  // so its presence is tested first.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") != nullptr) {
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    std::string id = takeText(name);
    if (!id.empty()) return id;
  }
  std::string id;
  if (GstStructure* properties = gst_device_get_properties(device)) {
    // The first name found wins: "device.name" counts only when "node.name" gave nothing.
    for (const char* key : {"node.name", "device.name"}) {
      if (const gchar* value = gst_structure_get_string(properties, key); value != nullptr && id.empty()) id = value;
    }
    // The strings belong to the structure, so the id must be copied before this.
    gst_structure_free(properties);
  }
  return id.empty() ? takeText(gst_device_get_display_name(device)) : id;
}

}  // namespace

struct GstAudioDeviceSource::Monitor {
  GstDeviceMonitor* monitor = nullptr;
  guint busWatch = 0;
  bool started = false;
  std::function<void()> changed;

  Monitor() {
    // GStreamer must be initialised before the monitor is created; repeated calls are harmless.
    gst_init(nullptr, nullptr);
    monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, kInputClass, nullptr);
    gst_device_monitor_add_filter(monitor, kOutputClass, nullptr);
  }
  ~Monitor() {
    stop();
    gst_object_unref(monitor);
  }

  // May be called repeatedly or before any start. The handler is removed first because it holds a
  // raw pointer to this object.
  void stop() {
    if (busWatch != 0) g_source_remove(busWatch);
    busWatch = 0;
    if (started) gst_device_monitor_stop(monitor);
    started = false;
    changed = nullptr;
  }

  static gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Monitor*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_DEVICE_ADDED:
      case GST_MESSAGE_DEVICE_REMOVED:
      case GST_MESSAGE_DEVICE_CHANGED:
        if (self->changed) {
          // Clearing the member while it runs would destroy the function being executed, hence the
          // call through a copy.
          const std::function<void()> changed = self->changed;  // the callback may unwatch
          changed();
        }
        break;
      default:
        break;
    }
    // Any other return value would remove the watch and end the reports after one message.
    return G_SOURCE_CONTINUE;
  }
};

GstAudioDeviceSource::GstAudioDeviceSource() : monitor_(std::make_unique<Monitor>()) {}

GstAudioDeviceSource::~GstAudioDeviceSource() = default;

qtk::Future<std::vector<MediaDeviceInfo>> GstAudioDeviceSource::enumerate() {
  std::vector<MediaDeviceInfo> result;
  GList* devices = gst_device_monitor_get_devices(monitor_->monitor);
  for (GList* item = devices; item != nullptr; item = item->next) {
    GstDevice* device = GST_DEVICE(item->data);
    // A device that has both classes is listed once, as an input. One with neither gets a null
    // kind and is skipped.
    const char* kind = gst_device_has_classes(device, kInputClass)    ? "audioinput"
                       : gst_device_has_classes(device, kOutputClass) ? "audiooutput"
                                                                      : nullptr;
    if (kind != nullptr) result.push_back({deviceIdOf(device), takeText(gst_device_get_display_name(device)), kind});
  }
  // The list and its device references belong to the caller; the results hold their own copies of
  // the strings.
  g_list_free_full(devices, gst_object_unref);
  return qtk::Future<std::vector<MediaDeviceInfo>>::ready(std::move(result));
}

void GstAudioDeviceSource::watch(std::function<void()> changed) {
  Monitor& m = *monitor_;
  m.changed = std::move(changed);
  // While the monitor runs, a second call just swaps the callback and adds no second bus watch.
  if (m.started) return;
  if (!gst_device_monitor_start(m.monitor)) {
    // started is still false here, so after the exception a later call tries the start again.
    m.changed = nullptr;
    throw std::runtime_error("ses aygıtları izlenemiyor");
  }
  m.started = true;
  GstBus* bus = gst_device_monitor_get_bus(m.monitor);
  m.busWatch = gst_bus_add_watch(bus, &Monitor::onMessage, &m);
  gst_object_unref(bus);
}

void GstAudioDeviceSource::unwatch() { monitor_->stop(); }

}  // namespace quatrima
