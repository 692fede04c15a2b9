// The media engine the settings use until the voice engine exists: no capture is ever live and
// nothing is routed, so a save or a device change only touches the settings and the state.
// The voice module replaces it with the engine's own operations; tests pass their own.
#pragma once

#include "app/services/audio/realtime_media.h"

namespace quatrima {

class NoRealtimeMedia final : public RealtimeMedia {
 public:
  bool hasLocalAudioStream() const override { return false; }
  bool localAudioStreamHasAudioTrack() const override { return false; }
  qtk::Future<void> replaceLocalAudioTrack() override { return qtk::Future<void>::ready(); }
  qtk::Future<void> applyOutputDevice() override { return qtk::Future<void>::ready(); }
  qtk::Future<void> applyUserVolume(const std::string&) override { return qtk::Future<void>::ready(); }
};

}  // namespace quatrima
