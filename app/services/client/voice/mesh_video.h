// What the voice mesh asks of the camera and screen side at the points where a connection is
// born, receives video, hears a "mediaKind", closes, and where the voice session stops.
#pragma once

#include <memory>

#include "app/models/media_messages.h"
#include "app/services/client/voice/voice_mesh.h"

namespace quatrima {

class MeshVideo {
 public:
  virtual ~MeshVideo() = default;

  // A new connection gets the own screens and camera that run now, with their "mediaKind"
  // announcements, before its first offer.
  virtual void addOwnVideo(const std::shared_ptr<VoiceMesh::Peer>& peer) = 0;
  // The friend call's connection was just made: the own camera and screens that run now join
  // it, each announced before the call's first offer.
  virtual void addOwnVideoToFriendCall() {}
  // A received track or stream with video goes to the renderer its announced kind names.
  virtual void remoteTrack(const std::shared_ptr<VoiceMesh::Peer>& peer, const media::TrackEvent& event) = 0;
  virtual void remoteTrackRemoved(const std::shared_ptr<VoiceMesh::Peer>& peer, const media::TrackEvent& event) = 0;
  // A valid "mediaKind" (stream id set, kind "camera", "screen" or "screen2").
  virtual void mediaKind(const std::shared_ptr<VoiceMesh::Peer>& peer, const SignalMediaKind& kind) = 0;
  // The record is leaving the mesh: its video renderers go with it.
  virtual void peerClosing(VoiceMesh::Peer& peer) = 0;
  // The voice session stops: the camera and the screen share end (their failures are the
  // session's to ignore) and what was watched is forgotten.
  virtual qtk::Future<void> voiceStopping() = 0;
  // The server changed who should receive the own screen.
  virtual void queueScreenSubscriberSync() = 0;
};

}  // namespace quatrima
