// The operations of the real-time media engine (voice mesh and friend call) that the audio
// settings, the microphone test and the device monitor call. The voice code implements them;
// until it exists the client answers with an engine that has no capture and routes nothing.
#pragma once

#include <string>

#include "toolkit/async/future.h"

namespace quatrima {

class RealtimeMedia {
 public:
  virtual ~RealtimeMedia() = default;

  // A live microphone capture of voice or of a friend call exists.
  virtual bool hasLocalAudioStream() const = 0;
  // That capture still holds an audio track (a device that vanished can leave it empty).
  virtual bool localAudioStreamHasAudioTrack() const = 0;
  // Opens a new capture with the current settings and puts its track into every audio sender.
  virtual qtk::Future<void> replaceLocalAudioTrack() = 0;
  // Routes every remote playback to the state's output device (nothing when that is empty).
  virtual qtk::Future<void> applyOutputDevice() = 0;
  // Applies the stored volume of member `key` to its playback.
  virtual qtk::Future<void> applyUserVolume(const std::string& key) = 0;
};

}  // namespace quatrima
