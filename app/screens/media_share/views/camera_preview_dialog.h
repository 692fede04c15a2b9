// The camera preview dialog: the camera as the user will be seen (mirrored, 16:9, "Henüz
// karşı tarafa gönderilmiyor"), a choice among the cameras, and "Kamerayı aç". It opens its own
// preview and always releases it before it closes, whichever way it closes, so the camera is
// free for the client to open again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/overlay.h>

#include "app/screens/media_share/logic/camera_preview_rules.h"
#include "app/services/media/media_engine.h"
#include "toolkit/async/future.h"

namespace quatrima {

// What the dialog uses of the media engine.
struct CameraPreviewPort {
  std::function<std::shared_ptr<media::VideoRenderer>()> createRenderer;
  // Opens the camera with the device id (empty: the default camera) as the client would.
  std::function<qtk::Future<std::shared_ptr<media::MediaStream>>(const std::string& deviceId)> openCamera;
  std::function<qtk::Future<std::vector<media::VideoInputDevice>>()> listCameras;
};

qtk::Future<std::optional<CameraPreviewSelection>> showCameraPreviewDialog(Gtk::Overlay& host, CameraPreviewPort port);

}  // namespace quatrima
