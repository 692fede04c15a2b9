// Plain values of the media engine's interface: descriptions, candidates, states, capture
// requests and statistics. No library type appears here, so the voice, call and file code and
// their tests see only these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima::media {

// A session description as it travels in a "description" signal: "type" is "offer", "answer",
// "pranswer" or "rollback", "sdp" the text.
struct SessionDescription {
  std::string type;
  std::string sdp;

  bool operator==(const SessionDescription&) const = default;
};

// One trickled ICE candidate as it travels in a "candidate" signal. A remote candidate needs the
// line index or a mid the remote description names.
struct IceCandidate {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<int> sdpMLineIndex;

  bool operator==(const IceCandidate&) const = default;
};

enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer, HaveRemotePranswer, Closed };
enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class IceConnectionState { New, Checking, Connected, Completed, Disconnected, Failed, Closed };
enum class IceGatheringState { New, Gathering, Complete };
enum class DataChannelState { Connecting, Open, Closing, Closed };
enum class TransceiverDirection { SendRecv, SendOnly, RecvOnly, Inactive };
enum class MediaKind { Audio, Video };

// The names the W3C model gives them ("connected", "have-local-offer", ...), for logs and tests.
const char* stateName(SignalingState state);
const char* stateName(PeerConnectionState state);
const char* stateName(IceConnectionState state);
const char* stateName(IceGatheringState state);
const char* stateName(DataChannelState state);
const char* kindName(MediaKind kind);  // "audio", "video"

// The configuration of a connection: the ICE server entries exactly as the server sent them
// (a list of {"urls": text or list, "username", "credential"}), read only by the engine.
struct PeerConfiguration {
  nlohmann::json iceServers = nlohmann::json::array();
};

// A microphone capture. The processing switches map onto the echo canceller, the noise
// suppressor, the automatic gain and the high-pass filter; all four off is a raw capture with
// no processing stage at all. `gain` is the capture volume, clamped to 0..2.
struct AudioCaptureRequest {
  std::string deviceId;  // the sound server's source name; empty: the system default
  bool echoCancellation = true;
  bool noiseSuppression = true;
  bool autoGainControl = true;
  bool highpassFilter = true;
  double gain = 1.0;

  bool raw() const { return !echoCancellation && !noiseSuppression && !autoGainControl && !highpassFilter; }
  bool operator==(const AudioCaptureRequest&) const = default;
};

// The capture request a user-media constraint map asks for: {"audio": {"echoCancellation",
// "noiseSuppression", "autoGainControl", "highpassFilter", "deviceId" or "optional":
// [{"sourceId": id}]}, "video": false}. Switches that are missing count as on.
AudioCaptureRequest audioCaptureRequestFromConstraints(const nlohmann::json& request);

enum class VideoSourceKind { Camera, Screen, TestPattern };

// A video capture: a camera by device path, a screen or window of the X display (`deviceId`
// holds the window id in decimal, empty for the whole screen), or a test pattern.
struct VideoCaptureRequest {
  VideoSourceKind kind = VideoSourceKind::TestPattern;
  std::string deviceId;
  int width = 1280;
  int height = 720;
  int framesPerSecond = 30;
};

// Options of a data channel. Unordered or with a retransmit limit for partial reliability;
// `negotiated` with an `id` when both sides create the channel themselves.
struct DataChannelInit {
  bool ordered = true;
  std::optional<int> maxRetransmits;
  std::optional<int> maxPacketLifeTimeMs;
  bool negotiated = false;
  std::optional<int> id;
  std::string protocol;
};

// The largest message a data channel sends: larger ones are refused by the engine, and a peer
// that reads no max-message-size in the description caps itself there too.
inline constexpr std::size_t kMaxDataChannelMessageBytes = 64 * 1024;

struct DataChannelMessage {
  bool binary = false;
  std::string data;  // the text, or the bytes of a binary message
};

// One statistics report in the W3C model: "transport", "candidate-pair", "local-candidate",
// "remote-candidate", "inbound-rtp", "outbound-rtp", "remote-inbound-rtp", "media-source", ...
// `values` is an object of the model's value names ("selectedCandidatePairId",
// "currentRoundTripTime" in seconds, "candidateType", "packetsReceived", "audioLevel", ...).
struct StatsReport {
  std::string id;
  std::string type;
  nlohmann::json values = nlohmann::json::object();

  // {"id", "type", "values"}: the shape the quality sampler reads.
  nlohmann::json toJson() const { return {{"id", id}, {"type", type}, {"values", values}}; }
};

// What the engine records for diagnostics: (category, message, level, details). Never carries a
// TURN password.
using MediaRecorder = std::function<void(const std::string& category, const std::string& message,
                                         const std::string& level, const nlohmann::json& details)>;

// One decoded picture: 32-bit pixels in the byte order blue, green, red, unused (cairo's RGB24
// on a little-endian machine), rows `stride` bytes apart. `pixels` keeps the memory alive.
struct VideoFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::shared_ptr<const std::uint8_t> pixels;
};

// The encoding caps of one sender, in the W3C model's names. `priority`, `networkPriority` and
// `degradationPreference` have no counterpart in this engine and are only kept.
struct RtpEncodingParameters {
  std::optional<int> maxBitrate;        // bits per second
  std::optional<double> maxFramerate;   // frames per second
  std::string priority = "low";
  std::string networkPriority = "low";
};
struct RtpSendParameters {
  std::vector<RtpEncodingParameters> encodings;
  std::string degradationPreference = "balanced";
};

// A camera as the system lists it: `deviceId` is what `VideoCaptureRequest::deviceId` takes.
struct VideoInputDevice {
  std::string deviceId;
  std::string label;

  bool operator==(const VideoInputDevice&) const = default;
};

}  // namespace quatrima::media
