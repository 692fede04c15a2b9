/*
 * Opens the two media dialogs and runs the camera and screen share buttons as coroutines. Each
 * button is a toggle: if the client state says the feature is on, a press stops it, otherwise a
 * source is chosen and then started. Choosing can take as long as the user likes, so stillShown is
 * asked again after it and nothing starts for a view that is gone. The host and client are held by
 * reference across these waits and must outlive them.
 */
#include "app/screens/media_share/media_dialogs.h"

#include "app/screens/media_share/views/camera_preview_dialog.h"
#include "app/screens/media_share/views/screen_source_dialog.h"
#include "app/services/client/voice/video_presets.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/media/desktop_portal.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

qtk::Future<std::optional<ScreenShareSelection>> openScreenSourceDialog(Gtk::Overlay& host) {
  return showScreenSourceDialog(host, makeX11DesktopSources());
}

qtk::Future<std::optional<CameraPreviewSelection>> openCameraPreviewDialog(Gtk::Overlay& host, QuatrimaClient& client) {
  media::MediaEngine* engine = client.voice().video().engine();
  // Without an engine the result is the same as from a dismissed dialog, so the caller simply
  // ends.
  if (engine == nullptr) return qtk::Future<std::optional<CameraPreviewSelection>>::ready(std::nullopt);
  CameraPreviewPort port;
  // The port's functions keep the plain engine pointer, so the engine has to live as long as the
  // dialog uses them.
  port.createRenderer = [engine] { return engine->createVideoRenderer(); };
  port.openCamera = [engine](const std::string& deviceId) { return engine->openVideo(cameraCaptureRequest(deviceId)); };
  port.listCameras = [engine] { return engine->listVideoInputs(); };
  return showCameraPreviewDialog(host, std::move(port));
}

qtk::Future<void> pressCameraControl(Gtk::Overlay& host, QuatrimaClient& client, std::function<bool()> stillShown) {
  if (client.state().cameraEnabled()) {
    const qtk::Future<void> stopping = client.voice().video().stopCamera();
    co_await stopping;
    co_return;
  }
  const qtk::Future<std::optional<CameraPreviewSelection>> previewing = openCameraPreviewDialog(host, client);
  const std::optional<CameraPreviewSelection> chosen = co_await previewing;
  // No selection means the user backed out, while a selection without a device id means the
  // default camera, passed on as an empty id.
  if (!chosen || (stillShown && !stillShown())) co_return;
  const qtk::Future<void> starting = client.voice().video().startCamera(chosen->deviceId.value_or(""));
  co_await starting;
}

qtk::Future<void> pressScreenShareControl(Gtk::Overlay& host, QuatrimaClient& client, std::function<bool()> stillShown) {
  if (client.state().screenSharing()) {
    const qtk::Future<void> stopping = client.voice().video().stopScreenShare();
    co_await stopping;
    co_return;
  }
  if (media::waylandSession()) {
    // The portal's own picker replaces the source dialog; a refusal ends on the status line.
    std::string sourceId;
    std::string refusal;
    try {
      const qtk::Future<std::string> picking = media::pickPortalScreenSource();
      sourceId = co_await picking;
    } catch (const std::exception& error) {
      refusal = error.what();
    }
    // Asked before the refusal is looked at, so a view that is gone gets no failure report. A
    // source that was already picked is released, as no share will take it over.
    if (stillShown && !stillShown()) {
      if (refusal.empty()) media::releasePortalScreenSource(sourceId);
      co_return;
    }
    if (!refusal.empty()) {
      client.voice().video().reportScreenShareFailure(refusal);
      co_return;
    }
    // The portal path yields one source and asks for no quality, so the second id is empty and the
    // quality is fixed.
    const qtk::Future<void> starting = client.voice().video().startScreenShare("balanced", "", sourceId);
    co_await starting;
    // A share that did not begin (no voice channel any more, another start running) made no
    // capture to end the portal's cast.
    if (!client.state().screenSharing()) media::releasePortalScreenSource(sourceId);
    co_return;
  }
  const qtk::Future<std::optional<ScreenShareSelection>> choosing = openScreenSourceDialog(host);
  const std::optional<ScreenShareSelection> chosen = co_await choosing;
  // An empty optional is a closed dialog; a missing second source becomes an empty string in the
  // call below.
  if (!chosen || (stillShown && !stillShown())) co_return;
  const qtk::Future<void> starting =
      client.voice().video().startScreenShare(chosen->quality, chosen->secondarySourceId.value_or(""), chosen->sourceId);
  co_await starting;
}

}  // namespace quatrima
