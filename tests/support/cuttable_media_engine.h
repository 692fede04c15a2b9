// A real media engine whose connections a test can cut. A cut closes the real connection (its
// transport and media end: the other side hears nothing more from it) and reports it failed,
// as an engine that checks its peer's consent does once the peer stops answering. Everything
// else passes through to the engine underneath. Loop thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/services/media/media_engine.h"

namespace quatrima::test {

class CuttablePeerConnection final : public media::PeerConnection {
 public:
  explicit CuttablePeerConnection(std::shared_ptr<media::PeerConnection> real) : real_(std::move(real)) {}

  // Ends the transport under the connection's holder, which hears of it as a failure.
  void cut() {
    if (*cut_) return;
    *cut_ = true;
    auto closing = real_->close();
    (void)closing;
    if (callbacks_.onIceConnectionStateChange) callbacks_.onIceConnectionStateChange(media::IceConnectionState::Failed);
    if (callbacks_.onConnectionStateChange) callbacks_.onConnectionStateChange(media::PeerConnectionState::Failed);
  }
  bool wasCut() const { return *cut_; }
  const std::shared_ptr<media::PeerConnection>& real() const { return real_; }

  void setCallbacks(media::PeerConnectionCallbacks callbacks) override {
    callbacks_ = callbacks;
    // The closing of a cut connection is the cut's to report, already done.
    const auto guard = [cut = cut_](auto forward) {
      return [cut, forward](auto&&... values) {
        if (!*cut && forward) forward(values...);
      };
    };
    callbacks.onConnectionStateChange = guard(callbacks_.onConnectionStateChange);
    callbacks.onIceConnectionStateChange = guard(callbacks_.onIceConnectionStateChange);
    real_->setCallbacks(std::move(callbacks));
  }
  qtk::Future<media::SessionDescription> createOffer() override { return real_->createOffer(); }
  qtk::Future<media::SessionDescription> createAnswer() override { return real_->createAnswer(); }
  qtk::Future<void> setLocalDescription(media::SessionDescription d) override { return real_->setLocalDescription(std::move(d)); }
  qtk::Future<void> setRemoteDescription(media::SessionDescription d) override { return real_->setRemoteDescription(std::move(d)); }
  qtk::Future<void> addIceCandidate(media::IceCandidate candidate) override { return real_->addIceCandidate(std::move(candidate)); }
  std::optional<media::SessionDescription> localDescription() const override { return real_->localDescription(); }
  std::optional<media::SessionDescription> remoteDescription() const override { return real_->remoteDescription(); }
  media::SignalingState signalingState() const override { return real_->signalingState(); }
  media::PeerConnectionState connectionState() const override {
    return *cut_ ? media::PeerConnectionState::Failed : real_->connectionState();
  }
  media::IceConnectionState iceConnectionState() const override {
    return *cut_ ? media::IceConnectionState::Failed : real_->iceConnectionState();
  }
  media::IceGatheringState iceGatheringState() const override { return real_->iceGatheringState(); }
  std::shared_ptr<media::RtpSender> addTrack(std::shared_ptr<media::MediaStreamTrack> track,
                                             std::vector<std::string> streamIds) override {
    return real_->addTrack(std::move(track), std::move(streamIds));
  }
  void removeTrack(const std::shared_ptr<media::RtpSender>& sender) override { real_->removeTrack(sender); }
  std::vector<std::shared_ptr<media::RtpSender>> senders() const override { return real_->senders(); }
  std::vector<std::shared_ptr<media::RtpTransceiver>> transceivers() const override { return real_->transceivers(); }
  std::shared_ptr<media::DataChannel> createDataChannel(std::string label, media::DataChannelInit init) override {
    return real_->createDataChannel(std::move(label), init);
  }
  qtk::Future<std::vector<media::StatsReport>> getStats() override { return real_->getStats(); }
  void setConfiguration(media::PeerConfiguration configuration) override { real_->setConfiguration(std::move(configuration)); }
  media::PeerConfiguration configuration() const override { return real_->configuration(); }
  qtk::Future<void> close() override { return real_->close(); }

 private:
  std::shared_ptr<media::PeerConnection> real_;
  media::PeerConnectionCallbacks callbacks_;
  // Shared with the callbacks the real connection holds, which may outlive this wrapper.
  std::shared_ptr<bool> cut_ = std::make_shared<bool>(false);
};

class CuttableMediaEngine final : public media::MediaEngine {
 public:
  explicit CuttableMediaEngine(std::shared_ptr<media::MediaEngine> engine) : engine_(std::move(engine)) {}
  qtk::Future<std::shared_ptr<media::MediaStream>> openMicrophone(media::AudioCaptureRequest request) override {
    return engine_->openMicrophone(std::move(request));
  }
  qtk::Future<std::shared_ptr<media::MediaStream>> openVideo(media::VideoCaptureRequest request) override {
    return engine_->openVideo(std::move(request));
  }
  std::shared_ptr<media::PeerConnection> createPeerConnection(media::PeerConfiguration configuration) override {
    ++connections;
    return std::make_shared<CuttablePeerConnection>(engine_->createPeerConnection(std::move(configuration)));
  }
  std::shared_ptr<media::AudioRenderer> createAudioRenderer() override { return engine_->createAudioRenderer(); }
  std::shared_ptr<media::VideoRenderer> createVideoRenderer() override { return engine_->createVideoRenderer(); }
  qtk::Future<std::vector<media::VideoInputDevice>> listVideoInputs() override { return engine_->listVideoInputs(); }

  // The connections made so far.
  int connections = 0;

 private:
  std::shared_ptr<media::MediaEngine> engine_;
};

}  // namespace quatrima::test
