// The media engine as the voice mesh, the friend call and the file transfers use it: a small
// interface shaped like the browser's WebRTC (streams and tracks, peer connections with
// offer/answer and trickled candidates, data channels, statistics) plus the audio output.
//
// Rules every implementation keeps:
// - Every callback and every future completes on the GLib main loop, never inside a call that
//   caused it and never on a media thread.
// - After `close()` (a connection) or `dispose()` (a renderer) no callback of that object runs.
// - Nothing throws out of a callback; failures arrive as failed futures or as states.
// - A connection holds every object it hands out alive; the handed-out objects may outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/media/media_types.h"
#include "toolkit/async/future.h"

namespace quatrima::media {

class MediaStream;

// What a track's audio meter measured so far: the mean square of its samples (0..1) summed over
// the measured seconds, and those seconds. Two readings give the energy between them.
struct AudioEnergy {
  double total = 0;
  double seconds = 0;
};

// One audio or video track, local (a capture) or remote (received on a connection).
class MediaStreamTrack {
 public:
  virtual ~MediaStreamTrack() = default;

  virtual const std::string& id() const = 0;
  virtual MediaKind kind() const = 0;
  virtual bool remote() const = 0;
  // A disabled local track sends silence (black for video); a disabled remote audio track is
  // not played.
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  // False once stopped or once its source or connection went away.
  virtual bool live() const = 0;
  // Releases the device (local) or stops playing (remote). The track stays ended.
  virtual void stop() = 0;
  // The capture volume of a local audio track, clamped to 0..2; nothing for other tracks.
  virtual void setVolume(double volume) = 0;
  // The loudest linear sample level (0..1) of the last 100 ms; 0 for video and ended tracks.
  virtual double audioLevel() const = 0;
  // The device a local capture opened (a camera's device path); empty for other tracks.
  virtual std::string deviceId() const { return {}; }
  // The audio measured since the track started; zeros for video and where nothing meters. Read
  // without the statistics, so a meter can run every 90 ms for free.
  virtual AudioEnergy audioEnergy() const { return {}; }
};

// A set of tracks under one id; the id travels with the tracks to the other side, so a peer can
// tell a camera from a screen.
class MediaStream {
 public:
  explicit MediaStream(std::string id) : id_(std::move(id)) {}

  const std::string& id() const { return id_; }
  const std::vector<std::shared_ptr<MediaStreamTrack>>& tracks() const { return tracks_; }
  std::vector<std::shared_ptr<MediaStreamTrack>> tracksOf(MediaKind kind) const {
    std::vector<std::shared_ptr<MediaStreamTrack>> found;
    for (const auto& track : tracks_) {
      if (track->kind() == kind) found.push_back(track);
    }
    return found;
  }
  bool has(MediaKind kind) const { return !tracksOf(kind).empty(); }
  // Stops every track.
  void stop() {
    for (const auto& track : tracks_) track->stop();
  }

  // Used by engines as tracks arrive or leave.
  void addTrack(std::shared_ptr<MediaStreamTrack> track) { tracks_.push_back(std::move(track)); }
  void removeTrack(const std::shared_ptr<MediaStreamTrack>& track) { std::erase(tracks_, track); }

 private:
  std::string id_;
  std::vector<std::shared_ptr<MediaStreamTrack>> tracks_;
};

// The sending side of one transceiver.
class RtpSender {
 public:
  virtual ~RtpSender() = default;

  virtual MediaKind kind() const = 0;
  // The track sent now; none when switched off.
  virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
  virtual std::vector<std::string> streamIds() const = 0;
  // Sends another track of the same kind without renegotiation; none switches the feed off
  // (the transceiver stays, sending nothing).
  virtual qtk::Future<void> replaceTrack(std::shared_ptr<MediaStreamTrack> track) = 0;
  // Caps the encoder's bitrate (bits per second; 0 for the engine's default). Video only.
  virtual void setMaxBitrate(int bitsPerSecond) = 0;
  // The sending parameters: one encoding per sender (no simulcast layers).
  virtual RtpSendParameters parameters() const { return {}; }
  // Applies the encodings' caps to what the sender sends; priorities and the degradation
  // preference are kept but change nothing on this engine. Fails when the parameters hold no
  // encoding.
  virtual qtk::Future<void> setParameters(RtpSendParameters) {
    return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("gönderici parametreleri desteklenmiyor")));
  }
};

class RtpTransceiver {
 public:
  virtual ~RtpTransceiver() = default;

  virtual MediaKind kind() const = 0;
  // The media id once a description associated it.
  virtual std::optional<std::string> mid() const = 0;
  virtual TransceiverDirection direction() const = 0;
  virtual std::shared_ptr<RtpSender> sender() const = 0;
};

struct DataChannelCallbacks {
  std::function<void()> onOpen;
  std::function<void()> onClose;
  std::function<void(const DataChannelMessage&)> onMessage;
  // The buffered amount fell to the threshold or below.
  std::function<void()> onBufferedAmountLow;
  std::function<void(const std::string& error)> onError;
};

class DataChannel {
 public:
  virtual ~DataChannel() = default;

  virtual const std::string& label() const = 0;
  virtual std::optional<int> id() const = 0;
  virtual DataChannelState readyState() const = 0;
  // Set before the channel can open to see every event; events before that are not repeated
  // (except that an already open channel reports `onOpen` once the callbacks are set).
  virtual void setCallbacks(DataChannelCallbacks callbacks) = 0;
  // False, and nothing sent, when the channel is not open or the message is larger than
  // kMaxDataChannelMessageBytes.
  virtual bool sendText(std::string_view text) = 0;
  virtual bool sendBinary(std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint64_t bufferedAmount() const = 0;
  virtual void setBufferedAmountLowThreshold(std::uint64_t bytes) = 0;
  virtual void close() = 0;
};

// A remote track as it arrives, with the streams (ids) its sender put it into.
struct TrackEvent {
  std::shared_ptr<MediaStreamTrack> track;
  std::vector<std::shared_ptr<MediaStream>> streams;
  std::shared_ptr<RtpTransceiver> transceiver;
};

struct PeerConnectionCallbacks {
  // A local candidate to trickle to the peer; none when gathering is complete.
  std::function<void(const std::optional<IceCandidate>&)> onIceCandidate;
  std::function<void(PeerConnectionState)> onConnectionStateChange;
  std::function<void(IceConnectionState)> onIceConnectionStateChange;
  std::function<void(IceGatheringState)> onIceGatheringStateChange;
  std::function<void(SignalingState)> onSignalingStateChange;
  std::function<void(const TrackEvent&)> onTrack;
  // The remote side stopped sending a track (its transceiver went inactive or receive-only).
  std::function<void(const TrackEvent&)> onRemoveTrack;
  std::function<void(std::shared_ptr<DataChannel>)> onDataChannel;
  std::function<void()> onNegotiationNeeded;
};

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  // Replaces the callbacks; events raised before they were set are not repeated.
  virtual void setCallbacks(PeerConnectionCallbacks callbacks) = 0;

  virtual qtk::Future<SessionDescription> createOffer() = 0;
  virtual qtk::Future<SessionDescription> createAnswer() = 0;
  // Fail with the engine's reason when the description is refused (wrong state, bad SDP, a
  // rollback the engine cannot do).
  virtual qtk::Future<void> setLocalDescription(SessionDescription description) = 0;
  virtual qtk::Future<void> setRemoteDescription(SessionDescription description) = 0;
  // Fails before a remote description exists and for a candidate the engine cannot read.
  virtual qtk::Future<void> addIceCandidate(IceCandidate candidate) = 0;

  virtual std::optional<SessionDescription> localDescription() const = 0;
  virtual std::optional<SessionDescription> remoteDescription() const = 0;
  virtual SignalingState signalingState() const = 0;
  virtual PeerConnectionState connectionState() const = 0;
  virtual IceConnectionState iceConnectionState() const = 0;
  virtual IceGatheringState iceGatheringState() const = 0;

  // Sends `track` under the given stream ids. An audio track goes into the connection's audio
  // transceiver; the first video track adds a video transceiver. Throws std::runtime_error when
  // the track cannot be sent.
  virtual std::shared_ptr<RtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                              std::vector<std::string> streamIds) = 0;
  // Switches the sender's feed off. Its transceiver stays (a media line is never removed), so a
  // later addTrack of the same kind may use it again.
  virtual void removeTrack(const std::shared_ptr<RtpSender>& sender) = 0;
  virtual std::vector<std::shared_ptr<RtpSender>> senders() const = 0;
  virtual std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const = 0;

  // Throws std::runtime_error when the channel cannot be made (closed connection).
  virtual std::shared_ptr<DataChannel> createDataChannel(std::string label, DataChannelInit init = {}) = 0;

  // The connection's statistics in the W3C model's types and names; audio levels come as
  // "audioLevel", "totalAudioEnergy" and "totalSamplesDuration" on "media-source" (sent) and
  // "inbound-rtp" (received) reports.
  virtual qtk::Future<std::vector<StatsReport>> getStats() = 0;

  // Takes a new ICE server list. Candidates already gathered stay; the list serves what the
  // connection gathers from now on.
  virtual void setConfiguration(PeerConfiguration configuration) = 0;
  virtual PeerConfiguration configuration() const = 0;

  // Ends the connection and its tracks; completes when the media is released. Safe to call
  // more than once.
  virtual qtk::Future<void> close() = 0;
};

// Shows the video of one stream: each new picture of the stream's first video track is handed
// to the frame callback on the loop (pictures that come faster than the loop takes them are
// skipped, never queued). A remote stream's audio tracks play at the renderer's volume (the
// audio of a shared screen); a local stream's audio is never played.
class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;

  // None shows nothing; the last picture is dropped either way.
  virtual void setSource(std::shared_ptr<MediaStream> stream) = 0;
  virtual std::shared_ptr<MediaStream> source() const = 0;
  virtual void setFrameCallback(std::function<void(const VideoFrame&)> onFrame) = 0;
  // The last picture shown, none before the first one.
  virtual std::optional<VideoFrame> currentFrame() const = 0;
  // Pictures handed out since the renderer was made.
  virtual std::uint64_t framesRendered() const = 0;
  // Linear gain of the source's remote audio, clamped to 0..1.
  virtual void setVolume(double volume) = 0;
  virtual double volume() const = 0;
  // Detaches the source; no callback runs afterwards.
  virtual void dispose() = 0;
};

// The playback of remote audio: every renderer feeds one mixer that plays on one output device.
class AudioRenderer {
 public:
  virtual ~AudioRenderer() = default;

  // Plays the audio tracks of `stream`; none detaches (silence).
  virtual void setSource(std::shared_ptr<MediaStream> stream) = 0;
  virtual std::shared_ptr<MediaStream> source() const = 0;
  // Linear gain, clamped to 0..4 (the mixer mixes above unity with clipping).
  virtual void setVolume(double volume) = 0;
  virtual double volume() const = 0;
  // Moves the mixer's output to the sound server's sink `deviceId` (empty: the default).
  // Fails with the reason when the device cannot be opened; the previous output then stays.
  virtual qtk::Future<void> setOutputDevice(std::string deviceId) = 0;
  virtual void dispose() = 0;
};

class MediaEngine {
 public:
  virtual ~MediaEngine() = default;

  // Opens the microphone. A chosen device that cannot be opened is tried once more as the
  // system default, after recording an "audio-device" warning; a failure of the default fails
  // the future with a readable reason.
  virtual qtk::Future<std::shared_ptr<MediaStream>> openMicrophone(AudioCaptureRequest request) = 0;
  // Opens a video source; fails with a readable reason when it is missing.
  virtual qtk::Future<std::shared_ptr<MediaStream>> openVideo(VideoCaptureRequest request) = 0;
  // Throws std::runtime_error when the connection cannot be made.
  virtual std::shared_ptr<PeerConnection> createPeerConnection(PeerConfiguration configuration) = 0;
  virtual std::shared_ptr<AudioRenderer> createAudioRenderer() = 0;
  // A renderer of video for a widget to draw; shows nothing until it gets a source. Throws
  // std::runtime_error from an engine without video.
  virtual std::shared_ptr<VideoRenderer> createVideoRenderer() { throw std::runtime_error("bu motor görüntü göstermiyor"); }
  // The cameras, in the order the system lists them.
  virtual qtk::Future<std::vector<VideoInputDevice>> listVideoInputs() {
    return qtk::Future<std::vector<VideoInputDevice>>::ready({});
  }
};

}  // namespace quatrima::media
