/*
 * Turns the engine's enum values into fixed lower-case names, and a user-media constraint map into
 * an audio capture request. The names are string literals, so callers may keep the pointers and
 * must not free them. The constraint reader starts from the default request and replaces only what
 * the map gives in the expected JSON type, so a malformed part leaves its default standing.
 */
#include "app/services/media/media_types.h"

namespace quatrima::media {

const char* stateName(SignalingState state) {
  switch (state) {
    case SignalingState::Stable: return "stable";
    case SignalingState::HaveLocalOffer: return "have-local-offer";
    case SignalingState::HaveRemoteOffer: return "have-remote-offer";
    case SignalingState::HaveLocalPranswer: return "have-local-pranswer";
    case SignalingState::HaveRemotePranswer: return "have-remote-pranswer";
    case SignalingState::Closed: return "closed";
  }
  // With no default label above, a compiler can warn when a new enumerator is left out. A value
  // outside the enum ends here and reads as closed.
  return "closed";
}

const char* stateName(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::New: return "new";
    case PeerConnectionState::Connecting: return "connecting";
    case PeerConnectionState::Connected: return "connected";
    case PeerConnectionState::Disconnected: return "disconnected";
    case PeerConnectionState::Failed: return "failed";
    case PeerConnectionState::Closed: return "closed";
  }
  return "closed";
}

const char* stateName(IceConnectionState state) {
  switch (state) {
    case IceConnectionState::New: return "new";
    case IceConnectionState::Checking: return "checking";
    case IceConnectionState::Connected: return "connected";
    case IceConnectionState::Completed: return "completed";
    case IceConnectionState::Disconnected: return "disconnected";
    case IceConnectionState::Failed: return "failed";
    case IceConnectionState::Closed: return "closed";
  }
  return "closed";
}

const char* stateName(IceGatheringState state) {
  switch (state) {
    case IceGatheringState::New: return "new";
    case IceGatheringState::Gathering: return "gathering";
    case IceGatheringState::Complete: return "complete";
  }
  return "complete";
}

const char* stateName(DataChannelState state) {
  switch (state) {
    case DataChannelState::Connecting: return "connecting";
    case DataChannelState::Open: return "open";
    case DataChannelState::Closing: return "closing";
    case DataChannelState::Closed: return "closed";
  }
  return "closed";
}

const char* kindName(MediaKind kind) { return kind == MediaKind::Audio ? "audio" : "video"; }

AudioCaptureRequest audioCaptureRequestFromConstraints(const nlohmann::json& request) {
  AudioCaptureRequest capture;
  // find runs only on an object; otherwise end() fills in and the next test returns before it is
  // dereferenced. A plain "audio": true returns there too, with all four switches on and no
  // device.
  const auto audio = request.is_object() ? request.find("audio") : request.end();
  if (!request.is_object() || audio == request.end() || !audio->is_object()) return capture;
  const auto flag = [&audio](const char* key) {
    const auto it = audio->find(key);
    // Only a boolean false turns a switch off: a missing key, null, 0 or the text "false" leaves
    // it on.
    return it == audio->end() || !it->is_boolean() || it->get<bool>();
  };
  capture.echoCancellation = flag("echoCancellation");
  capture.noiseSuppression = flag("noiseSuppression");
  capture.autoGainControl = flag("autoGainControl");
  capture.highpassFilter = flag("highpassFilter");
  if (const auto device = audio->find("deviceId"); device != audio->end() && device->is_string()) {
    capture.deviceId = device->get<std::string>();
  }
  // The list counts only while deviceId is empty, so a non-empty top-level id wins.
  if (const auto optional = audio->find("optional"); capture.deviceId.empty() && optional != audio->end() &&
                                                      optional->is_array()) {
    for (const auto& entry : *optional) {
      const auto source = entry.is_object() ? entry.find("sourceId") : entry.end();
      if (entry.is_object() && source != entry.end() && source->is_string()) {
        // The first entry with a text sourceId ends the search: [{"x": 1}, {"sourceId": "a"},
        // {"sourceId": "b"}] gives "a".
        capture.deviceId = source->get<std::string>();
        break;
      }
    }
  }
  return capture;
}

}  // namespace quatrima::media
