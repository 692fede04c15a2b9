// A recording fake of the media engine for pure tests of the voice, call and file code: every
// operation lands in one shared log as (operation, arguments), failures are set per operation,
// and the test plays the network's part by raising candidates, states, tracks and channels.
// Descriptions follow the signalling state machine; offers and answers are numbered texts.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/media/media_engine.h"

namespace quatrima::test {

// One log entry. Equality compares the operation and the JSON arguments, so a test can match whole
// entries, and the arguments are positional: their order is part of the comparison.
struct MediaCall {
  std::string operation;
  nlohmann::json arguments;

  bool operator==(const MediaCall&) const = default;
  // GoogleTest finds this overload by argument type and uses it in failure messages, as in
  // `peer1.createOffer[]`.
  friend void PrintTo(const MediaCall& call, std::ostream* out) { *out << call.operation << call.arguments.dump(); }
};

// Operations of one object that fail the next `times` times, with the given reason.
class FakeFailures {
 public:
  // Takes the bare operation name, "createOffer" and not "peer1.createOffer" as in the log. A
  // second call for the same operation replaces the plan instead of adding to it, and `times` 0
  // cancels it. With `times` 2, the next two calls fail and the third goes through.
  void failOn(const std::string& operation, std::string reason = "fake failure", int times = 1) {
    planned_[operation] = {std::move(reason), times};
  }
  // The reason when `operation` is to fail now (and counts the use).
  std::optional<std::string> take(const std::string& operation) {
    // Looked up with find, so asking about an operation without a plan leaves the map as it was. A
    // used-up plan stays with a count of 0, which the next line treats like no plan.
    const auto it = planned_.find(operation);
    if (it == planned_.end() || it->second.second <= 0) return std::nullopt;
    --it->second.second;
    return it->second.first;
  }

 private:
  std::map<std::string, std::pair<std::string, int>> planned_;
};

// For operations that return a future: the error travels inside it. Operations that return an
// object directly, such as addTrack, throw the same runtime_error instead.
template <class T>
qtk::Future<T> failedWith(const std::string& reason) {
  return qtk::Future<T>::failed(std::make_exception_ptr(std::runtime_error(reason)));
}

// Stands for local and remote tracks alike. The public fields are the test's controls and
// counters, the private ones back the interface.
class FakeMediaTrack final : public media::MediaStreamTrack {
 public:
  FakeMediaTrack(std::string id, media::MediaKind kind, bool remote) : id_(std::move(id)), kind_(kind), remote_(remote) {}

  const std::string& id() const override { return id_; }
  media::MediaKind kind() const override { return kind_; }
  bool remote() const override { return remote_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool live() const override { return live_; }
  // A stopped track stays stopped, as nothing sets live_ again. The counter goes up on repeated
  // calls too, so a test can tell one stop from two.
  void stop() override {
    live_ = false;
    ++stops;
  }
  // The range is 0 to 2, so 2.5 is kept as 2.0. The parameter hides the field of the same name,
  // hence `this->`.
  void setVolume(double volume) override { this->volume = std::clamp(volume, 0.0, 2.0); }
  // A video track or a stopped one reports 0 whatever `level` says. Disabling the track does not
  // change the level.
  double audioLevel() const override { return live_ && kind_ == media::MediaKind::Audio ? level : 0; }
  std::string deviceId() const override { return device; }
  media::AudioEnergy audioEnergy() const override { return energy; }

  std::string device;  // what deviceId() reports
  double volume = 1.0;
  double level = 0;  // what audioLevel() reports while live
  media::AudioEnergy energy;  // what audioEnergy() reports
  int stops = 0;

 private:
  std::string id_;
  media::MediaKind kind_;
  bool remote_;
  bool enabled_ = true;
  bool live_ = true;
};

// Keeps its kind apart from its track, so that a sender whose track was taken away can still be
// matched by kind when addTrack looks for one to use again.
class FakeRtpSender final : public media::RtpSender {
 public:
  FakeRtpSender(media::MediaKind kind, std::shared_ptr<media::MediaStreamTrack> track, std::vector<std::string> streamIds)
      : kind_(kind), track_(std::move(track)), streamIds_(std::move(streamIds)) {}

  media::MediaKind kind() const override { return kind_; }
  std::shared_ptr<media::MediaStreamTrack> track() const override { return track_; }
  std::vector<std::string> streamIds() const override { return streamIds_; }
  qtk::Future<void> replaceTrack(std::shared_ptr<media::MediaStreamTrack> track) override {
    // A planned failure is taken before the track is touched, so the old track stays in place. A
    // null track is accepted and leaves the sender switched off.
    if (auto reason = failures.take("replaceTrack")) return failedWith<void>(*reason);
    track_ = std::move(track);
    return qtk::Future<void>::ready();
  }
  // Noted in its own field; the encodings that parameters() returns are not changed by it.
  void setMaxBitrate(int bitsPerSecond) override { maxBitrate = bitsPerSecond; }
  media::RtpSendParameters parameters() const override { return parameters_; }
  qtk::Future<void> setParameters(media::RtpSendParameters parameters) override {
    // On failure the earlier parameters remain, and parameters() goes on reporting them.
    if (auto reason = failures.take("setParameters")) return failedWith<void>(*reason);
    parameters_ = std::move(parameters);
    return qtk::Future<void>::ready();
  }

  // Used by addTrack when it gives this sender a new track, since the stream names may differ from
  // those of the first use.
  void setStreamIds(std::vector<std::string> ids) { streamIds_ = std::move(ids); }

  // Separate from the connection's own failures. The connection's addTrack and removeTrack may go
  // through replaceTrack, and then use up a failure planned for it here.
  FakeFailures failures;
  int maxBitrate = 0;

 private:
  // One encoding, as a connection's sender reports it before anyone tuned it.
  media::RtpSendParameters parameters_{.encodings = {media::RtpEncodingParameters{}}};
  media::MediaKind kind_;
  std::shared_ptr<media::MediaStreamTrack> track_;
  std::vector<std::string> streamIds_;
};

// Pairs a kind with one sender for its whole life; switching media off or on changes the sender's
// track, not the pair.
class FakeTransceiver final : public media::RtpTransceiver {
 public:
  FakeTransceiver(media::MediaKind kind, std::shared_ptr<FakeRtpSender> sender) : kind_(kind), sender_(std::move(sender)) {}
  media::MediaKind kind() const override { return kind_; }
  std::optional<std::string> mid() const override { return mid_; }
  media::TransceiverDirection direction() const override { return direction_; }
  std::shared_ptr<media::RtpSender> sender() const override { return sender_; }

  // Public so that a test can set them: applying descriptions in FakePeerConnection assigns no mid
  // and changes no direction.
  std::optional<std::string> mid_;
  media::TransceiverDirection direction_ = media::TransceiverDirection::SendRecv;

 private:
  media::MediaKind kind_;
  std::shared_ptr<FakeRtpSender> sender_;
};

// Starts out connecting and refuses to send until the test calls open(). What the code under test
// sends is collected in `sent`; what the other end would send comes in through receive().
class FakeDataChannel final : public media::DataChannel {
 public:
  FakeDataChannel(std::string label, media::DataChannelInit init) : init(std::move(init)), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  std::optional<int> id() const override { return init.id; }
  media::DataChannelState readyState() const override { return state_; }
  void setCallbacks(media::DataChannelCallbacks callbacks) override {
    callbacks_ = std::move(callbacks);
    // Handlers attached after the channel opened would miss the event, so onOpen runs at once,
    // inside this call. An earlier close or earlier messages are not repeated.
    if (state_ == media::DataChannelState::Open && callbacks_.onOpen) callbacks_.onOpen();
  }
  bool sendText(std::string_view text) override { return send({false, std::string(text)}); }
  bool sendBinary(std::span<const std::uint8_t> bytes) override {
    // The size is passed along, so zero bytes within the data survive in the string.
    return send({true, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
  }
  std::uint64_t bufferedAmount() const override { return buffered; }
  void setBufferedAmountLowThreshold(std::uint64_t bytes) override { lowThreshold = bytes; }
  // Calls onClose on the first close; setState drops a repeated one.
  void close() override { setState(media::DataChannelState::Closed); }

  // The test's side.
  void open() { setState(media::DataChannelState::Open); }
  void receive(const media::DataChannelMessage& message) {
    if (callbacks_.onMessage) callbacks_.onMessage(message);
  }
  // Empties the whole buffer and reports it low without looking at lowThreshold, which is just
  // recorded for the test.
  void drain() {
    buffered = 0;
    if (callbacks_.onBufferedAmountLow) callbacks_.onBufferedAmountLow();
  }

  media::DataChannelInit init;
  std::vector<media::DataChannelMessage> sent;
  std::uint64_t buffered = 0;
  std::uint64_t lowThreshold = 0;
  // When set, sent messages stay buffered until drain().
  bool holdSent = false;

 private:
  // Returns false, and records nothing, when the channel is not open or the message is over the
  // limit; a message of exactly the limit passes. With holdSent, two messages of 10 bytes bring
  // `buffered` to 20; without it the amount does not move.
  bool send(media::DataChannelMessage message) {
    if (state_ != media::DataChannelState::Open || message.data.size() > media::kMaxDataChannelMessageBytes) return false;
    if (holdSent) buffered += message.data.size();
    sent.push_back(std::move(message));
    return true;
  }
  void setState(media::DataChannelState state) {
    // Setting the same state again raises nothing. The new state is stored before the handler
    // runs, so a handler that asks readyState() sees it.
    if (state_ == state) return;
    state_ = state;
    if (state == media::DataChannelState::Open && callbacks_.onOpen) callbacks_.onOpen();
    if (state == media::DataChannelState::Closed && callbacks_.onClose) callbacks_.onClose();
  }

  std::string label_;
  media::DataChannelState state_ = media::DataChannelState::Connecting;
  media::DataChannelCallbacks callbacks_;
};

// The operations follow one pattern: log the call, take a planned failure, then check the state
// and act. A failed attempt is therefore in the log as well. The descriptions move signaling_
// through apply(), while connection and ICE states change when the test raises them or the
// connection is closed.
class FakePeerConnection final : public media::PeerConnection {
 public:
  FakePeerConnection(int number, media::PeerConfiguration configuration, std::vector<MediaCall>& log)
      : number(number), configuration_(std::move(configuration)), log_(log) {}

  void setCallbacks(media::PeerConnectionCallbacks callbacks) override { callbacks_ = std::move(callbacks); }

  // Makes the text but does not apply it: signaling_ stays as it is until setLocalDescription gets
  // the offer. A failed call uses up no number, so the first offer of peer 1 that succeeds is
  // "fake-offer 1.1".
  qtk::Future<media::SessionDescription> createOffer() override {
    record("createOffer", nlohmann::json::array());
    if (auto reason = failures.take("createOffer")) return failedWith<media::SessionDescription>(*reason);
    if (closed()) return failedWith<media::SessionDescription>("closed");
    return qtk::Future<media::SessionDescription>::ready({"offer", description("offer")});
  }
  qtk::Future<media::SessionDescription> createAnswer() override {
    record("createAnswer", nlohmann::json::array());
    if (auto reason = failures.take("createAnswer")) return failedWith<media::SessionDescription>(*reason);
    // Also covers a closed connection, which then fails with "no remote offer" too.
    if (signaling_ != media::SignalingState::HaveRemoteOffer) return failedWith<media::SessionDescription>("no remote offer");
    return qtk::Future<media::SessionDescription>::ready({"answer", description("answer")});
  }
  qtk::Future<void> setLocalDescription(media::SessionDescription d) override {
    record("setLocalDescription", {d.type, d.sdp});
    if (auto reason = failures.take("setLocalDescription")) return failedWith<void>(*reason);
    return apply(d, true);
  }
  qtk::Future<void> setRemoteDescription(media::SessionDescription d) override {
    record("setRemoteDescription", {d.type, d.sdp});
    if (auto reason = failures.take("setRemoteDescription")) return failedWith<void>(*reason);
    return apply(d, false);
  }
  qtk::Future<void> addIceCandidate(media::IceCandidate c) override {
    // A missing mid or line index is logged as null, so the entry keeps its three positions.
    record("addIceCandidate", {c.candidate, c.sdpMid ? nlohmann::json(*c.sdpMid) : nlohmann::json(),
                               c.sdpMLineIndex ? nlohmann::json(*c.sdpMLineIndex) : nlohmann::json()});
    if (auto reason = failures.take("addIceCandidate")) return failedWith<void>(*reason);
    // A candidate that comes ahead of the remote description is refused, as in WebRTC; the caller
    // has to hold it back until the description is set.
    if (!remote_) return failedWith<void>("no remote description");
    addedCandidates.push_back(std::move(c));
    return qtk::Future<void>::ready();
  }

  std::optional<media::SessionDescription> localDescription() const override { return local_; }
  std::optional<media::SessionDescription> remoteDescription() const override { return remote_; }
  media::SignalingState signalingState() const override { return signaling_; }
  media::PeerConnectionState connectionState() const override { return connection_; }
  media::IceConnectionState iceConnectionState() const override { return ice_; }
  media::IceGatheringState iceGatheringState() const override { return gathering_; }

  std::shared_ptr<media::RtpSender> addTrack(std::shared_ptr<media::MediaStreamTrack> track,
                                             std::vector<std::string> streamIds) override {
    // Logged first, while `track` is still whole: further down it may be moved into a new sender.
    // The kind is read early for the same reason.
    record("addTrack", {track->id(), media::kindName(track->kind()), streamIds});
    if (auto reason = failures.take("addTrack")) throw std::runtime_error(*reason);
    const media::MediaKind kind = track->kind();
    // A switched-off transceiver of the same kind is used again, as the engine does.
    for (const auto& transceiver : transceivers_) {
      // The cast holds because the transceivers in this list are built by this class with a
      // FakeRtpSender.
      auto sender = std::static_pointer_cast<FakeRtpSender>(transceiver->sender());
      // After an audio track was added and removed, the next audio track lands here, and the list
      // keeps one transceiver instead of growing to two. A video track would not match and gets
      // its own.
      if (transceiver->kind() == kind && !sender->track()) {
        (void)sender->replaceTrack(track);
        sender->setStreamIds(std::move(streamIds));
        return sender;
      }
    }
    auto sender = std::make_shared<FakeRtpSender>(kind, std::move(track), std::move(streamIds));
    transceivers_.push_back(std::make_shared<FakeTransceiver>(kind, sender));
    return sender;
  }
  void removeTrack(const std::shared_ptr<media::RtpSender>& sender) override {
    // Logged before the track is cleared, as its id is gone afterwards; a sender without a track
    // is logged with an empty id. The transceiver stays in the list for later use.
    record("removeTrack", {sender->track() ? sender->track()->id() : std::string()});
    (void)sender->replaceTrack(nullptr);
  }
  // Senders whose track was removed are listed too, so a caller has to expect a null track().
  std::vector<std::shared_ptr<media::RtpSender>> senders() const override {
    std::vector<std::shared_ptr<media::RtpSender>> list;
    for (const auto& transceiver : transceivers_) list.push_back(transceiver->sender());
    return list;
  }
  std::vector<std::shared_ptr<media::RtpTransceiver>> transceivers() const override {
    return {transceivers_.begin(), transceivers_.end()};
  }

  std::shared_ptr<media::DataChannel> createDataChannel(std::string label, media::DataChannelInit init) override {
    record("createDataChannel", {label});
    // The channel is returned directly, with no future to carry an error, so failures are thrown.
    if (auto reason = failures.take("createDataChannel")) throw std::runtime_error(*reason);
    if (closed()) throw std::runtime_error("closed");
    auto channel = std::make_shared<FakeDataChannel>(std::move(label), std::move(init));
    // Kept for the test, which has to call open() on it; applying descriptions does not open
    // channels.
    dataChannels.push_back(channel);
    return channel;
  }

  qtk::Future<std::vector<media::StatsReport>> getStats() override {
    record("getStats", nlohmann::json::array());
    if (auto reason = failures.take("getStats")) return failedWith<std::vector<media::StatsReport>>(*reason);
    return qtk::Future<std::vector<media::StatsReport>>::ready(stats);
  }

  void setConfiguration(media::PeerConfiguration configuration) override {
    // Of the configuration the ICE servers alone go into the log. The rest can be read back
    // through configuration(), which keeps the old value when a failure was planned.
    record("setConfiguration", {configuration.iceServers});
    if (auto reason = failures.take("setConfiguration")) throw std::runtime_error(*reason);
    configuration_ = std::move(configuration);
  }
  media::PeerConfiguration configuration() const override { return configuration_; }

  qtk::Future<void> close() override {
    record("close", nlohmann::json::array());
    // A planned failure leaves the connection open, with its states untouched.
    if (auto reason = failures.take("close")) return failedWith<void>(*reason);
    // The three states are assigned directly, without setSignaling or the raise methods, so the
    // owner that closes the connection gets no state callbacks.
    signaling_ = media::SignalingState::Closed;
    connection_ = media::PeerConnectionState::Closed;
    ice_ = media::IceConnectionState::Closed;
    for (const auto& transceiver : transceivers_) {
      // Stops remote tracks that a sender here passes on. Local microphone and camera tracks keep
      // running, as they may serve other connections and belong to whoever opened them.
      if (auto track = transceiver->sender()->track(); track && track->remote()) track->stop();
    }
    return qtk::Future<void>::ready();
  }

  // ---- The test's side: what the network would do. Nothing is raised after close().
  void raiseIceCandidate(const std::optional<media::IceCandidate>& candidate) {
    // An absent candidate marks the end of gathering in WebRTC and is passed on like the others;
    // iceGatheringState() does not change with it.
    if (!closed() && callbacks_.onIceCandidate) callbacks_.onIceCandidate(candidate);
  }
  void raiseConnectionState(media::PeerConnectionState state) {
    if (closed()) return;
    // Stored before the callback, so a handler that asks connectionState() gets the new value.
    // Raising the same state twice calls the handler twice, unlike setSignaling.
    connection_ = state;
    if (callbacks_.onConnectionStateChange) callbacks_.onConnectionStateChange(state);
  }
  // Independent of raiseConnectionState: a test that wants both states to fail has to raise both.
  void raiseIceConnectionState(media::IceConnectionState state) {
    if (closed()) return;
    ice_ = state;
    if (callbacks_.onIceConnectionStateChange) callbacks_.onIceConnectionStateChange(state);
  }
  // A remote track in the streams named; returns the event raised.
  media::TrackEvent raiseTrack(media::MediaKind kind, const std::vector<std::string>& streamIds) {
    media::TrackEvent event;
    // Numbered per connection, so the first remote track of two different peers is "remote-1" in
    // both.
    event.track = std::make_shared<FakeMediaTrack>("remote-" + std::to_string(++trackCount_), kind, true);
    for (const std::string& id : streamIds) {
      // Streams are kept by id. Raising audio and then video for "s1" gives one stream with two
      // tracks, and both events point to the same object.
      auto& stream = remoteStreams[id];
      if (!stream) stream = std::make_shared<media::MediaStream>(id);
      stream->addTrack(event.track);
      event.streams.push_back(stream);
    }
    // After close() the event is still built and returned, and the stream still gets the track;
    // just the callback is left out.
    if (!closed() && callbacks_.onTrack) callbacks_.onTrack(event);
    return event;
  }
  // Tells the handler and does nothing more: the track stays in its streams and stays live unless
  // the test or the handler changes that.
  void raiseRemoveTrack(const media::TrackEvent& event) {
    if (!closed() && callbacks_.onRemoveTrack) callbacks_.onRemoveTrack(event);
  }
  // The channel arrives still connecting. The test calls open() on the returned one, before or
  // after the handler has attached its callbacks.
  std::shared_ptr<FakeDataChannel> raiseDataChannel(std::string label) {
    auto channel = std::make_shared<FakeDataChannel>(std::move(label), media::DataChannelInit{});
    dataChannels.push_back(channel);
    if (!closed() && callbacks_.onDataChannel) callbacks_.onDataChannel(channel);
    return channel;
  }
  void raiseNegotiationNeeded() {
    if (!closed() && callbacks_.onNegotiationNeeded) callbacks_.onNegotiationNeeded();
  }
  // Read from signaling_, which close() alone sets to Closed. apply() refuses a closed connection,
  // so there is no way back.
  bool closed() const { return signaling_ == media::SignalingState::Closed; }

  const int number;
  FakeFailures failures;
  // Whether a local offer can be rolled back (a remote offer then replaces it).
  bool supportsRollback = false;
  // Holds the accepted candidates; the log also has the ones that were refused.
  std::vector<media::IceCandidate> addedCandidates;
  std::vector<media::StatsReport> stats;
  std::vector<std::shared_ptr<FakeDataChannel>> dataChannels;
  std::map<std::string, std::shared_ptr<media::MediaStream>> remoteStreams;

 private:
  // Puts the connection's number before the operation, as in "peer2.createOffer", so that entries
  // of several connections can be told apart in the one log.
  void record(const std::string& operation, nlohmann::json arguments) {
    log_.push_back({"peer" + std::to_string(number) + "." + operation, std::move(arguments)});
  }
  // One counter serves offers and answers, so no text repeats within a connection: an offer and
  // then an answer from peer 2 read "fake-offer 2.1" and "fake-answer 2.2".
  std::string description(const std::string& type) { return "fake-" + type + " " + std::to_string(number) + "." + std::to_string(++descriptions_); }

  // The handler runs inside setLocalDescription or setRemoteDescription, before the caller has the
  // future. It hears of real changes, not of a state set again.
  void setSignaling(media::SignalingState state) {
    if (signaling_ == state) return;
    signaling_ = state;
    if (callbacks_.onSignalingStateChange) callbacks_.onSignalingStateChange(state);
  }

  // The rules for both sides in one place: `local` picks the description to store and mirrors the
  // states allowed. A refused description changes neither the stored texts nor the state.
  qtk::Future<void> apply(const media::SessionDescription& d, bool local) {
    using media::SignalingState;
    if (closed()) return failedWith<void>("closed");
    if (d.type == "rollback") {
      // Serves the case where both sides offer at once. From HaveLocalOffer, a local rollback
      // returns to Stable and the remote offer can then be applied. Without supportsRollback the
      // state stays, and the remote offer fails with the state in its reason.
      if (!supportsRollback || signaling_ == SignalingState::Stable) return failedWith<void>("rollback refused");
      if (local) local_.reset();
      setSignaling(SignalingState::Stable);
      return qtk::Future<void>::ready();
    }
    if (d.type == "offer") {
      // An offer is taken in Stable or as a repeat from the same side: a second local offer
      // replaces the first, but a remote offer during HaveLocalOffer is refused.
      if (signaling_ != SignalingState::Stable && signaling_ != (local ? SignalingState::HaveLocalOffer : SignalingState::HaveRemoteOffer)) {
        return failedWith<void>("offer in state " + std::string(media::stateName(signaling_)));
      }
      (local ? local_ : remote_) = d;
      // The description is stored first, so a handler of the state change already finds it.
      setSignaling(local ? SignalingState::HaveLocalOffer : SignalingState::HaveRemoteOffer);
      return qtk::Future<void>::ready();
    }
    if (d.type == "answer") {
      // An answer needs the other side's offer: a local answer goes with HaveRemoteOffer, a remote
      // one with HaveLocalOffer. A second answer finds the state Stable and fails.
      if (signaling_ != (local ? SignalingState::HaveRemoteOffer : SignalingState::HaveLocalOffer)) {
        return failedWith<void>("answer in state " + std::string(media::stateName(signaling_)));
      }
      (local ? local_ : remote_) = d;
      setSignaling(SignalingState::Stable);
      return qtk::Future<void>::ready();
    }
    // Provisional answers ("pranswer") end here as well.
    return failedWith<void>("unknown description type " + d.type);
  }

  media::PeerConfiguration configuration_;
  // The engine's own log, held by reference: entries of all its objects stand in call order, and
  // the engine has to outlive the connection.
  std::vector<MediaCall>& log_;
  media::PeerConnectionCallbacks callbacks_;
  // In order of creation. Entries are not removed, so a position stays valid for the connection's
  // life.
  std::vector<std::shared_ptr<FakeTransceiver>> transceivers_;
  std::optional<media::SessionDescription> local_;
  std::optional<media::SessionDescription> remote_;
  media::SignalingState signaling_ = media::SignalingState::Stable;
  media::PeerConnectionState connection_ = media::PeerConnectionState::New;
  media::IceConnectionState ice_ = media::IceConnectionState::New;
  // Stays New for the connection's whole life, close() included.
  media::IceGatheringState gathering_ = media::IceGatheringState::New;
  int descriptions_ = 0;
  int trackCount_ = 0;
};

// Logs the calls that change the source, the output device or its life. Volume changes are not
// logged; a test reads volume() instead.
class FakeAudioRenderer final : public media::AudioRenderer {
 public:
  FakeAudioRenderer(int number, std::vector<MediaCall>& log) : number(number), log_(log) {}

  void setSource(std::shared_ptr<media::MediaStream> stream) override {
    // Taking the source away is logged as an empty id. The entry is made before the stream is
    // moved.
    log_.push_back({"renderer" + std::to_string(number) + ".setSource", {stream ? stream->id() : std::string()}});
    source_ = std::move(stream);
  }
  std::shared_ptr<media::MediaStream> source() const override { return source_; }
  // The range goes up to 4 here, against 1 for the video renderer, so 1.5 is kept as it is.
  void setVolume(double volume) override { volume_ = std::clamp(volume, 0.0, 4.0); }
  double volume() const override { return volume_; }
  qtk::Future<void> setOutputDevice(std::string deviceId) override {
    log_.push_back({"renderer" + std::to_string(number) + ".setOutputDevice", {deviceId}});
    // The attempt is in the log, but on failure `outputDevice` keeps the device used before.
    if (auto reason = failures.take("setOutputDevice")) return failedWith<void>(*reason);
    outputDevice = std::move(deviceId);
    return qtk::Future<void>::ready();
  }
  void dispose() override {
    log_.push_back({"renderer" + std::to_string(number) + ".dispose", nlohmann::json::array()});
    disposed = true;
    source_.reset();
  }

  const int number;
  FakeFailures failures;
  std::string outputDevice;
  bool disposed = false;

 private:
  std::vector<MediaCall>& log_;
  std::shared_ptr<media::MediaStream> source_;
  double volume_ = 1.0;
};

// Records its sources; the test hands it pictures with `show`.
class FakeVideoRenderer final : public media::VideoRenderer {
 public:
  FakeVideoRenderer(int number, std::vector<MediaCall>& log) : number(number), log_(log) {}

  void setSource(std::shared_ptr<media::MediaStream> stream) override {
    log_.push_back({"video" + std::to_string(number) + ".setSource", {stream ? stream->id() : std::string()}});
    // Once disposed, a new source is logged but not kept. The last picture is dropped in either
    // case, so one from the former stream is not shown for the new one.
    if (!disposed) source_ = std::move(stream);
    frame_.reset();
  }
  std::shared_ptr<media::MediaStream> source() const override { return source_; }
  void setFrameCallback(std::function<void(const media::VideoFrame&)> onFrame) override { onFrame_ = std::move(onFrame); }
  std::optional<media::VideoFrame> currentFrame() const override { return frame_; }
  std::uint64_t framesRendered() const override { return frames_; }
  void setVolume(double volume) override { volume_ = std::clamp(volume, 0.0, 1.0); }
  double volume() const override { return volume_; }
  void dispose() override {
    log_.push_back({"video" + std::to_string(number) + ".dispose", nlohmann::json::array()});
    disposed = true;
    source_.reset();
    onFrame_ = nullptr;
  }

  // A picture as the engine would hand it out.
  void show(const media::VideoFrame& frame) {
    // Pictures that come after dispose() are neither kept nor counted.
    if (disposed) return;
    // Stored and counted before the callback, so a handler that asks currentFrame() gets this very
    // picture.
    frame_ = frame;
    ++frames_;
    if (onFrame_) onFrame_(frame);
  }

  const int number;
  bool disposed = false;

 private:
  std::vector<MediaCall>& log_;
  std::shared_ptr<media::MediaStream> source_;
  std::function<void(const media::VideoFrame&)> onFrame_;
  std::optional<media::VideoFrame> frame_;
  std::uint64_t frames_ = 0;
  double volume_ = 1.0;
};

// Makes the other fakes and keeps a shared pointer to each, so the test can steer and inspect them
// even after the code under test has let go. `failures` covers the engine's own operations; a
// failure within a connection is planned on peers[i]->failures once it exists.
class FakeMediaEngine final : public media::MediaEngine {
 public:
  qtk::Future<std::shared_ptr<media::MediaStream>> openMicrophone(media::AudioCaptureRequest request) override {
    log.push_back({"openMicrophone",
                   {request.deviceId, request.echoCancellation, request.noiseSuppression, request.autoGainControl,
                    request.highpassFilter, request.gain}});
    // A failed open uses no stream number and adds no microphone, so the next successful one
    // continues the count.
    if (auto reason = failures.take("openMicrophone")) return failedWith<std::shared_ptr<media::MediaStream>>(*reason);
    auto stream = std::make_shared<media::MediaStream>("mic-" + std::to_string(++streams_));
    auto track = std::make_shared<FakeMediaTrack>("mic-track-" + std::to_string(streams_), media::MediaKind::Audio, false);
    // The gain ends up as the track's volume, so it is cut to 0 to 2 there.
    track->setVolume(request.gain);
    stream->addTrack(track);
    microphones.push_back(track);
    return qtk::Future<std::shared_ptr<media::MediaStream>>::ready(stream);
  }
  qtk::Future<std::shared_ptr<media::MediaStream>> openVideo(media::VideoCaptureRequest request) override {
    log.push_back({"openVideo", {static_cast<int>(request.kind), request.deviceId}});
    // The full request is kept, as the log has just the kind and device. A request that then fails
    // is kept too.
    videoRequests.push_back(request);
    if (auto reason = failures.take("openVideo")) return failedWith<std::shared_ptr<media::MediaStream>>(*reason);
    auto stream = std::make_shared<media::MediaStream>("video-" + std::to_string(++streams_));
    auto track = std::make_shared<FakeMediaTrack>("video-track-" + std::to_string(streams_), media::MediaKind::Video, false);
    // An empty device id asks for the default camera, so the track reports defaultCameraId, as a
    // real one would name the device chosen.
    track->device = request.deviceId.empty() ? defaultCameraId : request.deviceId;
    stream->addTrack(track);
    videoTracks.push_back(track);
    // An open that the test holds back completes when the test says so.
    if (holdVideoOpens) {
      // The pair is built in place and its future handed out. The track is already in videoTracks,
      // so liveVideoTracks() counts an open that is still held.
      heldVideoOpens.emplace_back();
      heldVideoOpens.back().second = stream;
      return heldVideoOpens.back().first.future();
    }
    return qtk::Future<std::shared_ptr<media::MediaStream>>::ready(stream);
  }
  std::shared_ptr<media::PeerConnection> createPeerConnection(media::PeerConfiguration configuration) override {
    log.push_back({"createPeerConnection", {configuration.iceServers}});
    if (auto reason = failures.take("createPeerConnection")) throw std::runtime_error(*reason);
    // Numbered from 1 in order of creation, so peers[0] logs as "peer1". The log is passed by
    // reference, which ties the connection to this engine's lifetime.
    auto peer = std::make_shared<FakePeerConnection>(static_cast<int>(peers.size()) + 1, std::move(configuration), log);
    peers.push_back(peer);
    return peer;
  }
  std::shared_ptr<media::AudioRenderer> createAudioRenderer() override {
    // Made before the log entry because the entry needs its number; the creation is still logged
    // ahead of the renderer's own calls.
    auto renderer = std::make_shared<FakeAudioRenderer>(static_cast<int>(renderers.size()) + 1, log);
    log.push_back({"createAudioRenderer", {renderer->number}});
    renderers.push_back(renderer);
    return renderer;
  }

  std::shared_ptr<media::VideoRenderer> createVideoRenderer() override {
    auto renderer = std::make_shared<FakeVideoRenderer>(static_cast<int>(videoRenderers.size()) + 1, log);
    log.push_back({"createVideoRenderer", {renderer->number}});
    videoRenderers.push_back(renderer);
    return renderer;
  }
  qtk::Future<std::vector<media::VideoInputDevice>> listVideoInputs() override {
    log.push_back({"listVideoInputs", nlohmann::json::array()});
    if (auto reason = failures.take("listVideoInputs")) return failedWith<std::vector<media::VideoInputDevice>>(*reason);
    return qtk::Future<std::vector<media::VideoInputDevice>>::ready(cameras);
  }
  // Completes the oldest held video open.
  void releaseVideoOpen() {
    // Taken out of the list before it completes, because code waiting for the stream may run then
    // and open another video, which changes the list. At least one open must be held: front() on
    // an empty vector is undefined.
    auto [completer, stream] = std::move(heldVideoOpens.front());
    heldVideoOpens.erase(heldVideoOpens.begin());
    completer.complete(stream);
  }
  // The video tracks opened and not stopped.
  int liveVideoTracks() const {
    int count = 0;
    for (const auto& track : videoTracks) count += track->live() ? 1 : 0;
    return count;
  }

  // The local microphones that are still open.
  int liveMicrophones() const {
    int count = 0;
    for (const auto& track : microphones) count += track->live() ? 1 : 0;
    return count;
  }

  std::vector<MediaCall> log;
  FakeFailures failures;
  std::vector<std::shared_ptr<FakePeerConnection>> peers;
  std::vector<std::shared_ptr<FakeAudioRenderer>> renderers;
  std::vector<std::shared_ptr<FakeMediaTrack>> microphones;
  std::vector<std::shared_ptr<FakeMediaTrack>> videoTracks;
  std::vector<media::VideoCaptureRequest> videoRequests;
  std::vector<std::shared_ptr<FakeVideoRenderer>> videoRenderers;
  std::vector<media::VideoInputDevice> cameras;
  // What the default camera's track reports as its device.
  std::string defaultCameraId;
  // Applies to opens made while it is set. Turning it off does not complete those already held;
  // they wait for releaseVideoOpen().
  bool holdVideoOpens = false;
  std::vector<std::pair<qtk::Completer<std::shared_ptr<media::MediaStream>>, std::shared_ptr<media::MediaStream>>>
      heldVideoOpens;

 private:
  // Shared by microphones and videos: a microphone opened first is "mic-1", and the video after it
  // "video-2".
  int streams_ = 0;
};

}  // namespace quatrima::test
