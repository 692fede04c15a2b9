// The camera and screen-share controls of the room screen and the friend call screen: what a
// press does (stop what runs, or open the dialog and start with its choice), and the two
// dialogs opened on their own. The header names the client's type only.
#pragma once

#include <functional>
#include <optional>

#include <gtkmm/overlay.h>

#include "app/screens/media_share/logic/camera_preview_rules.h"
#include "app/screens/media_share/logic/screen_source_choice.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

// The source dialog over `host`, listing the X display's screens and windows.
qtk::Future<std::optional<ScreenShareSelection>> openScreenSourceDialog(Gtk::Overlay& host);
// The camera preview over `host`, on the client's media engine.
qtk::Future<std::optional<CameraPreviewSelection>> openCameraPreviewDialog(Gtk::Overlay& host, QuatrimaClient& client);

// The camera control: stops the camera while it is on; otherwise the preview, then the chosen
// camera. `stillShown` tells whether the calling screen is still there after the dialog.
qtk::Future<void> pressCameraControl(Gtk::Overlay& host, QuatrimaClient& client, std::function<bool()> stillShown);
// The share control: stops the share while one runs; otherwise the source dialog, then the share.
qtk::Future<void> pressScreenShareControl(Gtk::Overlay& host, QuatrimaClient& client, std::function<bool()> stillShown);

}  // namespace quatrima
