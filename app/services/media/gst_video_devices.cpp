/*
 * Finds the cameras that can be opened and keeps the connections of portal screen streams. Listing
 * and matching both start from the test cameras, parsed anew from the environment on each call, so
 * their ids agree while the variable stays the same. Portal descriptors sit in one process-wide
 * map under a mutex: a stream has to be remembered before a source can be made for it, and the map
 * owns its descriptor until that is replaced or forgotten.
 */
#include "app/services/media/gst_video_devices.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace quatrima::media::gst {
namespace {

std::mutex portalMutex;
std::map<std::uint64_t, int>& portalStreams() {
  static std::map<std::uint64_t, int> streams;
  return streams;
}

// Copies the text before the structure that owns it is freed. A missing property and one that is
// not a string both come back empty.
std::string propertyOf(GstDevice* device, const char* key) {
  GstStructure* properties = gst_device_get_properties(device);
  if (properties == nullptr) return {};
  const char* value = gst_structure_get_string(properties, key);
  std::string text = value != nullptr ? value : "";
  gst_structure_free(properties);
  return text;
}

}  // namespace

std::vector<TestCamera> testCameras() {
  std::vector<TestCamera> cameras;
  const char* declared = std::getenv(kTestCamerasVariable);
  if (declared == nullptr) return cameras;
  const std::string text = declared;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const std::size_t colon = entry.find(':');
    const std::string pattern = entry.substr(0, colon);
    if (!pattern.empty()) {
      // The number counts accepted cameras, not entries: "ball:Front;;snow" gives test:1:ball
      // labelled Front and test:2:snow with an empty label.
      cameras.push_back({"test:" + std::to_string(cameras.size() + 1) + ":" + pattern,
                         colon == std::string::npos ? "" : entry.substr(colon + 1), pattern});
    }
    start = end + 1;
  }
  return cameras;
}

std::optional<TestCamera> testCameraOf(const std::string& deviceId) {
  const std::vector<TestCamera> cameras = testCameras();
  if (cameras.empty()) return std::nullopt;
  if (deviceId.empty()) return cameras.front();
  for (const TestCamera& camera : cameras) {
    if (camera.deviceId == deviceId) return camera;
  }
  // An id that matches no test camera gives none even when some are declared, so startVideo opens
  // it as a real device.
  return std::nullopt;
}

std::string defaultCameraPath(const std::string& deviceId) { return deviceId.empty() ? "/dev/video0" : deviceId; }

std::vector<VideoInputDevice> listCameras() {
  std::vector<VideoInputDevice> devices;
  for (const TestCamera& camera : testCameras()) devices.push_back({camera.deviceId, camera.label});
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
  if (gst_device_monitor_start(monitor)) {
    GList* found = gst_device_monitor_get_devices(monitor);
    for (GList* item = found; item != nullptr; item = item->next) {
      GstDevice* device = GST_DEVICE(item->data);
      std::string path = propertyOf(device, "device.path");
      if (path.empty()) path = propertyOf(device, "api.v4l2.path");
      // A device with neither path is left out, since a camera is opened by its path.
      if (path.empty()) continue;
      gchar* name = gst_device_get_display_name(device);
      devices.push_back({path, name != nullptr ? name : ""});
      g_free(name);
    }
    g_list_free_full(found, gst_object_unref);
    gst_device_monitor_stop(monitor);
  }
  gst_object_unref(monitor);
  return devices;
}

void rememberPortalStream(std::uint64_t node, int pipewireFd) {
  std::lock_guard lock(portalMutex);
  auto& streams = portalStreams();
  // The map takes over the descriptor, so the one it replaces for the same node is closed here or
  // it would leak.
  if (auto old = streams.find(node); old != streams.end()) close(old->second);
  streams[node] = pipewireFd;
}

void forgetPortalStream(std::uint64_t node) {
  std::lock_guard lock(portalMutex);
  auto& streams = portalStreams();
  if (auto old = streams.find(node); old != streams.end()) {
    close(old->second);
    streams.erase(old);
  }
}

GstElement* makePortalSource(const ScreenSourceId& id, const std::function<GstElement*()>& make) {
  int fd = -1;
  {
    std::lock_guard lock(portalMutex);
    const auto& streams = portalStreams();
    if (const auto found = streams.find(id.number); found != streams.end()) fd = found->second;
  }
  // Thrown before make() runs, so an unknown stream leaves no element behind.
  if (fd < 0) throw std::runtime_error("ekran paylaşımına izin verilmedi");
  GstElement* source = make();
  // pipewiresrc connects on a copy of the descriptor; the one kept here is closed when the
  // stream is forgotten.
  g_object_set(source, "fd", fd, "path", std::to_string(id.number).c_str(), "do-timestamp", TRUE, nullptr);
  return source;
}

}  // namespace quatrima::media::gst
