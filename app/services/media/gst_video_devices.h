// The cameras of the GStreamer engine: what the system lists (GstDeviceMonitor, "Video/Source")
// and the test cameras that `QUATRIMA_TEST_CAMERAS` declares for machines without one, and the
// screen-cast streams a desktop portal handed out (Wayland).
#pragma once

#include <gst/gst.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/media/media_types.h"
#include "app/services/media/screen_source_id.h"

namespace quatrima::media::gst {

// "pattern:label;pattern:label" (videotestsrc patterns, labels may be empty) lists test cameras
// with the ids "test:1:pattern", "test:2:pattern", ...; the first is the default camera.
inline constexpr const char* kTestCamerasVariable = "QUATRIMA_TEST_CAMERAS";

struct TestCamera {
  std::string deviceId;
  std::string label;
  std::string pattern;
};

std::vector<TestCamera> testCameras();
// The test camera a request opens: the one with that id, or the first for the default camera.
std::optional<TestCamera> testCameraOf(const std::string& deviceId);
// The device the default camera is (v4l2src opens this one when given none).
std::string defaultCameraPath(const std::string& deviceId);
// The test cameras, then the system's cameras.
std::vector<VideoInputDevice> listCameras();

// A portal stream's PipeWire connection, kept from the portal's answer until the capture that
// uses it ends; -1 when the portal handed out no such stream.
void rememberPortalStream(std::uint64_t node, int pipewireFd);
void forgetPortalStream(std::uint64_t node);
// A `pipewiresrc` (made by `make`) on the portal's connection to the stream, or
// std::runtime_error with the reason.
GstElement* makePortalSource(const ScreenSourceId& id, const std::function<GstElement*()>& make);

}  // namespace quatrima::media::gst
