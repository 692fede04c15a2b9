// A peer connection on webrtcbin. Sending: each sender is its intake -> RTP payloader -> a
// webrtcbin sink pad, fed from its track's encoder by the send pump and only while the connection
// is up (audio made before that would arrive as one late burst). Receiving: each remote audio
// stream is decoded, metered where it leaves the decoder (read when asked, `ReceivedMeter`) and
// played through its own `volume` into the engine's mixer; remote VP8 video is decoded into its
// track's frame hub, which video renderers listen to.
#pragma once

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/media/gst_capture.h"
#include "app/services/media/gst_data_channel.h"
#include "app/services/media/gst_pipeline.h"
#include "app/services/media/gst_video_frames.h"
#include "app/services/media/media_engine.h"
#include "app/services/media/media_engine_settings.h"
#include "app/services/media/gst_received_meter.h"

namespace quatrima::media::gst {

class GstPeerConnection;

class GstRemoteTrack final : public MediaStreamTrack {
 public:
  // `meter`: the received voice's, none for video.
  GstRemoteTrack(std::string id, MediaKind kind, GstElement* volume, std::shared_ptr<ReceivedMeter> meter);
  ~GstRemoteTrack() override;

  const std::string& id() const override { return id_; }
  MediaKind kind() const override { return kind_; }
  bool remote() const override { return true; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  bool live() const override { return live_; }
  void stop() override;
  void setVolume(double) override {}
  // Read on the monotonic clock, so a voice whose packets stopped reads as silence.
  double audioLevel() const override;
  AudioEnergy audioEnergy() const override;

  // What a renderer asks: its gain while this track is its source, 0 when detached.
  void setPlaybackGain(double gain);
  void end();

  // Video: the decoded pictures.
  std::shared_ptr<VideoFrameHub> frames;

 private:
  void apply();

  std::string id_;
  MediaKind kind_;
  GstElement* volume_;  // our own reference; none for video
  bool enabled_ = true;
  bool live_ = true;
  double gain_ = 0;
  std::shared_ptr<ReceivedMeter> meter_;
};

class GstSender final : public RtpSender {
 public:
  GstSender(std::weak_ptr<GstPeerConnection> owner, MediaKind kind, std::vector<std::string> streamIds);
  ~GstSender() override;

  MediaKind kind() const override { return kind_; }
  std::shared_ptr<MediaStreamTrack> track() const override { return track_; }
  std::vector<std::string> streamIds() const override { return streamIds_; }
  qtk::Future<void> replaceTrack(std::shared_ptr<MediaStreamTrack> track) override;
  void setMaxBitrate(int bitsPerSecond) override;
  RtpSendParameters parameters() const override;
  qtk::Future<void> setParameters(RtpSendParameters parameters) override;

  // Feeds the track's encoded stream in while `connected`.
  void setTrack(std::shared_ptr<MediaStreamTrack> track, std::vector<std::string> streamIds, bool connected);
  void setConnected(bool connected);
  void detach();

  std::shared_ptr<EncodedIntake> intake;
  GstElement* payloader = nullptr;
  GstPad* sinkPad = nullptr;  // the webrtcbin request pad, our reference
  GstWebRTCRTPTransceiver* transceiver = nullptr;

 private:
  std::weak_ptr<GstPeerConnection> owner_;
  MediaKind kind_;
  std::shared_ptr<MediaStreamTrack> track_;
  std::vector<std::string> streamIds_;
  bool connected_ = false;
  RtpSendParameters parameters_;
};

class GstPeerConnection final : public PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
 public:
  GstPeerConnection(std::shared_ptr<EnginePipeline> pipeline, const MediaEngineSettings& settings,
                    PeerConfiguration configuration);
  ~GstPeerConnection() override;

  // Builds webrtcbin and brings it up; std::runtime_error when that fails.
  void start();

  void setCallbacks(PeerConnectionCallbacks callbacks) override;
  qtk::Future<SessionDescription> createOffer() override;
  qtk::Future<SessionDescription> createAnswer() override;
  qtk::Future<void> setLocalDescription(SessionDescription description) override;
  qtk::Future<void> setRemoteDescription(SessionDescription description) override;
  qtk::Future<void> addIceCandidate(IceCandidate candidate) override;
  std::optional<SessionDescription> localDescription() const override;
  std::optional<SessionDescription> remoteDescription() const override;
  SignalingState signalingState() const override { return signaling_; }
  PeerConnectionState connectionState() const override { return connection_; }
  IceConnectionState iceConnectionState() const override { return ice_; }
  IceGatheringState iceGatheringState() const override { return gathering_; }
  std::shared_ptr<RtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track, std::vector<std::string> streamIds) override;
  void removeTrack(const std::shared_ptr<RtpSender>& sender) override;
  std::vector<std::shared_ptr<RtpSender>> senders() const override;
  std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override;
  std::shared_ptr<DataChannel> createDataChannel(std::string label, DataChannelInit init) override;
  qtk::Future<std::vector<StatsReport>> getStats() override;
  void setConfiguration(PeerConfiguration configuration) override;
  PeerConfiguration configuration() const override { return configuration_; }
  qtk::Future<void> close() override;

  // What a received pad brought (made on a media thread, handled on the loop).
  struct Receiver {
    std::string padName;
    MediaKind kind = MediaKind::Audio;
    std::string mid;
    std::vector<GstElement*> elements;  // our references
    std::shared_ptr<ReceivedMeter> meter;  // audio
    GstElement* volume = nullptr;
    GstPad* mixerPad = nullptr;  // our reference
    std::shared_ptr<GstRemoteTrack> track;
    std::shared_ptr<VideoFrameHub> frames;  // video
  };

 private:
  struct Streaming;
  class Transceiver;

  void applyIceServers(const PeerConfiguration& configuration);
  qtk::Future<SessionDescription> createDescription(bool offer);
  qtk::Future<void> setDescription(SessionDescription description, bool local);
  void readStates();
  void onIceCandidate(int mline, std::string candidate);
  void onReceiver(std::shared_ptr<Receiver> receiver);
  void onDataChannel(GstWebRTCDataChannel* channel);
  void afterLocalDescription();
  // Gives every line this side only receives on the codec it was negotiated with, so a later
  // offer can carry that line again.
  void keepReceivedLinesOfferable();
  void releaseReceiver(Receiver& receiver);
  std::shared_ptr<Transceiver> viewOf(GstWebRTCRTPTransceiver* transceiver) const;

  std::shared_ptr<EnginePipeline> pipeline_;
  MediaEngineSettings settings_;
  PeerConfiguration configuration_;
  std::string prefix_;
  GstElement* webrtc_ = nullptr;
  std::shared_ptr<AudioOutput> output_;
  std::shared_ptr<Streaming> streaming_;
  std::vector<gulong> handlers_;
  PeerConnectionCallbacks callbacks_;
  bool closed_ = false;
  SignalingState signaling_ = SignalingState::Stable;
  PeerConnectionState connection_ = PeerConnectionState::New;
  IceConnectionState ice_ = IceConnectionState::New;
  IceGatheringState gathering_ = IceGatheringState::New;
  std::vector<std::shared_ptr<GstSender>> senders_;
  std::vector<std::shared_ptr<Receiver>> receivers_;
  std::map<std::string, std::shared_ptr<MediaStream>> remoteStreams_;
  std::vector<std::shared_ptr<GstDataChannelImpl>> channels_;
  mutable std::map<GstWebRTCRTPTransceiver*, std::shared_ptr<Transceiver>> views_;
  int nextSender_ = 0;
  int nextRemoteTrack_ = 0;
};

}  // namespace quatrima::media::gst
