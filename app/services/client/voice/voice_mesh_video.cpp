// The mesh's side of the camera and screen share: the "mediaKind" signal and the screen
// subscribers' synchronisation, which the video side runs.
#include "app/services/client/voice/mesh_video.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {

void VoiceMesh::sendMediaKind(const std::string& clientId, const std::string& streamId, const std::string& kind, bool active) {
  SignalPayload payload;
  payload.mediaKind = SignalMediaKind{streamId, kind, active};
  sendSignal(clientId, payload);
}

void VoiceMesh::queueScreenSubscriberSync() {
  if (video_ != nullptr) video_->queueScreenSubscriberSync();
}

}  // namespace quatrima
