/*
 * Wraps one webrtcbin as a peer connection on the engine's shared pipeline. Signals from
 * webrtcbin's threads are copied and posted to the loop, where the connection's state changes and
 * the callbacks run; replies to promises take the same way back. Outgoing tracks reach webrtcbin
 * through an intake and a payloader of their own for each sender, while incoming pads get a
 * decoding branch built on the media thread and are announced later on the loop. `start` must
 * follow construction, and `close` takes everything apart in an order that stops the threads
 * before it frees what they use.
 */
#include "app/services/media/gst_peer_connection.h"

#include <gst/sdp/sdp.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "app/services/media/dtls_role.h"
#include "app/services/media/gst_latency.h"
#include "app/services/media/gst_stats.h"
#include "app/services/media/gst_video_rtp.h"
#include "app/services/media/ice_servers.h"
#include "app/services/media/sdp_facts.h"
#include "app/services/media/webrtc_stats.h"

namespace quatrima::media::gst {
namespace {

// New payloaders start with these numbers and `codecCapsOf` repeats them in its caps text, so a
// change has to be made in both places. `afterLocalDescription` replaces them on the payloader
// when the negotiation settles on others.
constexpr int kOpusPayloadType = 111;
constexpr int kVp8PayloadType = 96;
// What this engine offers: Opus as libwebrtc peers expect it (48000/2, in-band FEC, 10 ms
// minimum packet time), VP8 with loss and key-frame feedback.
GstCaps* codecCapsOf(MediaKind kind) {
  // The caller owns the returned caps and must unref them. Callers also adjust them first:
  // `addTrack` adds an SSRC, `keepReceivedLinesOfferable` overwrites the payload number.
  return gst_caps_from_string(
      kind == MediaKind::Audio
          ? "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111,encoding-params=(string)2,"
            "minptime=(string)10,useinbandfec=(string)1"
          : "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96,rtcp-fb-nack=(boolean)true,"
            "rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true");
}

// A value not listed here reads as closed, as it does in `connectionOf` and `iceOf`, so an unknown
// state is never taken for a working connection.
SignalingState signalingOf(GstWebRTCSignalingState state) {
  switch (state) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: return SignalingState::Stable;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: return SignalingState::HaveLocalOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: return SignalingState::HaveRemoteOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: return SignalingState::HaveLocalPranswer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: return SignalingState::HaveRemotePranswer;
    default: return SignalingState::Closed;
  }
}

PeerConnectionState connectionOf(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return PeerConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::Failed;
    default: return PeerConnectionState::Closed;
  }
}

IceConnectionState iceOf(GstWebRTCICEConnectionState state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return IceConnectionState::New;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return IceConnectionState::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return IceConnectionState::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return IceConnectionState::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return IceConnectionState::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return IceConnectionState::Failed;
    default: return IceConnectionState::Closed;
  }
}

// The fallback here is Complete, which `readStates` turns into the end-of-candidates callback.
IceGatheringState gatheringOf(GstWebRTCICEGatheringState state) {
  switch (state) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: return IceGatheringState::New;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: return IceGatheringState::Gathering;
    default: return IceGatheringState::Complete;
  }
}

std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(std::runtime_error(text)); }

// A promise whose reply `handle` reads on webrtcbin's thread (it may only copy and post); the
// reply is none when the promise was interrupted or expired.
GstPromise* promiseFor(std::function<void(const GstStructure*)> handle) {
  // GStreamer carries only a plain pointer, so the handler lives on the heap; the notify given
  // last deletes it together with the promise's change function.
  auto* callback = new std::function<void(const GstStructure*)>(std::move(handle));
  return gst_promise_new_with_change_func(
      [](GstPromise* promise, gpointer data) {
        // The change function runs once the promise has settled, so this wait returns at once. The
        // reply still belongs to the promise, which is why handlers must copy what they want to
        // keep.
        const GstStructure* reply =
            gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        // Nothing may unwind through webrtcbin's thread; a handler that fails leaves its future
        // waiting, and its caller's time limit ends the wait.
        try {
          (*static_cast<std::function<void(const GstStructure*)>*>(data))(reply);
        } catch (...) {
        }
      },
      callback, [](gpointer data) { delete static_cast<std::function<void(const GstStructure*)>*>(data); });
}

// The error text of a reply, empty when it holds none.
std::string replyError(const GstStructure* reply) {
  // A missing reply also gives empty text. A caller for whom no reply is a failure has to test for
  // it separately, as `createDescription` does.
  if (reply == nullptr || !gst_structure_has_field_typed(reply, "error", G_TYPE_ERROR)) return {};
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  std::string text = error != nullptr && error->message != nullptr ? error->message : "bilinmeyen hata";
  if (error != nullptr) g_error_free(error);
  return text;
}

std::string sdpTextOf(GstWebRTCSessionDescription* description) {
  if (description == nullptr || description->sdp == nullptr) return {};
  gchar* text = gst_sdp_message_as_text(description->sdp);
  std::string sdp = text != nullptr ? text : "";
  g_free(text);
  return sdp;
}

std::optional<SessionDescription> descriptionProperty(GstElement* webrtc, const char* property) {
  // Reading the property yields a copy owned here, so it is freed below after its type and text
  // have been copied. No description set yet gives nullopt.
  GstWebRTCSessionDescription* description = nullptr;
  g_object_get(webrtc, property, &description, nullptr);
  if (description == nullptr) return std::nullopt;
  SessionDescription result{gst_webrtc_sdp_type_to_string(description->type), sdpTextOf(description)};
  gst_webrtc_session_description_free(description);
  return result;
}

// Empty until a description has given the transceiver its line; callers must not take a missing
// mid for a match.
std::optional<std::string> midOf(GstWebRTCRTPTransceiver* transceiver) {
  if (transceiver == nullptr) return std::nullopt;
  gchar* mid = nullptr;
  g_object_get(transceiver, "mid", &mid, nullptr);
  std::optional<std::string> result = mid != nullptr ? std::optional<std::string>(mid) : std::nullopt;
  g_free(mid);
  return result;
}

// Undoes `buildReceiver`, on the loop. It takes the pipeline and the output as arguments because
// it must also work for a branch whose connection is already gone.
void releaseReceiverElements(EnginePipeline& pipeline, AudioOutput* output, GstPeerConnection::Receiver& receiver) {
  for (GstElement* element : receiver.elements) {
    // The locked state keeps the pipeline from setting the element playing again before it is
    // removed. The whole branch is stopped first, so no buffer is travelling through it when its
    // links go.
    gst_element_set_locked_state(element, TRUE);
    gst_element_set_state(element, GST_STATE_NULL);
  }
  for (GstElement* element : receiver.elements) {
    // Removing drops the bin's reference, and the unref below drops the one `buildReceiver` took
    // for the receiver. The parent check leaves out an element that is not in the bin.
    if (GST_OBJECT_PARENT(element) == GST_OBJECT(pipeline.bin())) gst_bin_remove(GST_BIN(pipeline.bin()), element);
    gst_object_unref(element);
  }
  receiver.elements.clear();
  // The mixer input is given back only after the volume element that fed it has stopped.
  if (receiver.mixerPad != nullptr && output != nullptr) output->releaseInput(receiver.mixerPad);
  receiver.mixerPad = nullptr;
  if (receiver.track) receiver.track->end();
}

}  // namespace

// What webrtcbin's media threads use: fixed before webrtcbin starts, read only afterwards.
struct GstPeerConnection::Streaming {
  explicit Streaming(LoopPoster loopPoster) : poster(std::move(loopPoster)) {}

  // Weak, so that a waiting job does not keep a connection alive; each job locks it on the loop
  // and does without when it is gone.
  std::weak_ptr<GstPeerConnection> owner;
  std::shared_ptr<EnginePipeline> pipeline;
  std::shared_ptr<AudioOutput> output;
  LoopPoster poster;
  std::string prefix;
  // Atomic because it is counted up on webrtcbin's threads, in `buildReceiver`.
  std::atomic<int> nextReceiver{0};

  static void onPadAdded(GstElement* webrtc, GstPad* pad, Streaming* self);
  std::shared_ptr<Receiver> buildReceiver(GstPad* pad);
};

// A view of webrtcbin's transceiver: mid and direction are read afresh on each call, so a view
// obtained before negotiation shows the later values. It holds its own reference and stays
// readable after the connection closes.
class GstPeerConnection::Transceiver final : public RtpTransceiver {
 public:
  Transceiver(GstWebRTCRTPTransceiver* transceiver, MediaKind kind, std::shared_ptr<GstSender> sender)
      : transceiver_(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver))), kind_(kind), sender_(std::move(sender)) {}
  ~Transceiver() override { gst_object_unref(transceiver_); }

  MediaKind kind() const override { return kind_; }
  std::optional<std::string> mid() const override { return midOf(transceiver_); }
  TransceiverDirection direction() const override {
    GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    g_object_get(transceiver_, "direction", &direction, nullptr);
    switch (direction) {
      case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return TransceiverDirection::SendOnly;
      case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return TransceiverDirection::RecvOnly;
      case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV: return TransceiverDirection::SendRecv;
      default: return TransceiverDirection::Inactive;
    }
  }
  std::shared_ptr<RtpSender> sender() const override { return sender_; }
  void setSender(std::shared_ptr<GstSender> sender) { sender_ = std::move(sender); }

 private:
  GstWebRTCRTPTransceiver* transceiver_;
  MediaKind kind_;
  std::shared_ptr<GstSender> sender_;
};

// ---- Remote tracks

GstRemoteTrack::GstRemoteTrack(std::string id, MediaKind kind, GstElement* volume, std::shared_ptr<ReceivedMeter> meter)
    : id_(std::move(id)),
      kind_(kind),
      volume_(volume != nullptr ? GST_ELEMENT(gst_object_ref(volume)) : nullptr),
      meter_(std::move(meter)) {}

// The track owns a reference to its volume element, so a renderer may still set the gain after the
// branch has been taken out of the pipeline.
GstRemoteTrack::~GstRemoteTrack() {
  if (volume_ != nullptr) gst_object_unref(volume_);
}

void GstRemoteTrack::setEnabled(bool enabled) {
  enabled_ = enabled;
  apply();
}

void GstRemoteTrack::stop() {
  live_ = false;
  apply();
}

// Unlike `stop`, this leaves the volume alone: `releaseReceiverElements` calls it after the
// element has been shut down. The meter is reset so that its last level does not linger.
void GstRemoteTrack::end() {
  live_ = false;
  if (meter_) meter_->reset();
}

namespace {
double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }
}  // namespace

// Zero for a stopped track and for one without a meter, such as video. `audioEnergy` does not look
// at `live_`, because its totals still describe what was received.
double GstRemoteTrack::audioLevel() const { return live_ && meter_ ? meter_->peak(monotonicSeconds()) : 0; }

AudioEnergy GstRemoteTrack::audioEnergy() const { return meter_ ? meter_->energy(monotonicSeconds()) : AudioEnergy{}; }

void GstRemoteTrack::setPlaybackGain(double gain) {
  gain_ = std::clamp(gain, 0.0, 4.0);
  apply();
}

void GstRemoteTrack::apply() {
  // The wanted gain is kept apart from what is heard: a track at gain 1.5 that is disabled plays
  // at 0, and enabling it brings back 1.5 without asking the renderer.
  if (volume_ != nullptr) g_object_set(volume_, "volume", live_ && enabled_ ? gain_ : 0.0, nullptr);
}

// ---- Senders

GstSender::GstSender(std::weak_ptr<GstPeerConnection> owner, MediaKind kind, std::vector<std::string> streamIds)
    : owner_(std::move(owner)), kind_(kind), streamIds_(std::move(streamIds)) {}

// Detaching comes first, so the track's encoder no longer feeds the intake when the pad is
// released. The payloader is not unreferenced here because the pipeline's bin owns it.
GstSender::~GstSender() {
  detach();
  if (sinkPad != nullptr) gst_object_unref(sinkPad);
  if (transceiver != nullptr) gst_object_unref(transceiver);
}

qtk::Future<void> GstSender::replaceTrack(std::shared_ptr<MediaStreamTrack> track) {
  if (track && track->kind() != kind_) return qtk::Future<void>::failed(failure("başka türde bir iz"));
  if (track && !std::dynamic_pointer_cast<GstLocalTrack>(track)) {
    return qtk::Future<void>::failed(failure("bu motorun yerel izi değil"));
  }
  // `detach` clears the intake, so its absence marks a sender whose connection has closed.
  if (!intake) return qtk::Future<void>::failed(failure("bağlantı kapalı"));
  // The stream ids and the media line stay as they are, so exchanging the track needs no new
  // offer. A null track is accepted and merely shuts the intake.
  setTrack(std::move(track), streamIds_, connected_);
  return qtk::Future<void>::ready();
}

// A track's encoder is shared by every connection that sends it, so one connection cannot cap
// it alone; the cap is taken and has no effect until senders get encoders of their own.
void GstSender::setMaxBitrate(int) {}

void GstSender::setTrack(std::shared_ptr<MediaStreamTrack> track, std::vector<std::string> streamIds, bool connected) {
  // The old track lets go of the intake before the new one takes it; otherwise the packets of two
  // encoders would mix in one payloader.
  if (auto old = std::dynamic_pointer_cast<GstLocalTrack>(track_); old && intake) old->fanout().remove(intake);
  track_ = std::move(track);
  streamIds_ = std::move(streamIds);
  if (auto now = std::dynamic_pointer_cast<GstLocalTrack>(track_); now && intake) now->fanout().add(intake);
  setConnected(connected);
}

void GstSender::setConnected(bool connected) {
  // Remembered before the change, because a key frame is requested only when the intake goes from
  // closed to open. Repeated calls while it is open request none.
  const bool wasOpen = intake && intake->open.load();
  connected_ = connected;
  // Both conditions are needed: encoded packets pass only while the connection is up and a track
  // is set.
  if (intake) intake->open = connected && track_ != nullptr;
  // A receiver that starts in the middle of a video stream can show nothing before a key frame.
  if (intake && intake->open && !wasOpen) {
    if (auto local = std::dynamic_pointer_cast<GstLocalTrack>(track_)) local->requestKeyFrame();
  }
}

// May run twice, from `close` and again from the destructor; the second time there is no intake
// and nothing happens. `track_` stays set, so the sender still tells which track it had.
void GstSender::detach() {
  if (auto old = std::dynamic_pointer_cast<GstLocalTrack>(track_); old && intake) old->fanout().remove(intake);
  if (intake) intake->close();
  intake.reset();
}

// ---- The connection

GstPeerConnection::GstPeerConnection(std::shared_ptr<EnginePipeline> pipeline, const MediaEngineSettings& settings,
                                     PeerConfiguration configuration)
    : pipeline_(std::move(pipeline)), settings_(settings), configuration_(std::move(configuration)) {}

// Covers a connection dropped without `close`. After an explicit one this returns at once, since
// `webrtc_` is already null.
GstPeerConnection::~GstPeerConnection() { (void)close(); }

void GstPeerConnection::start() {
  // The reason this work is not in the constructor: `weak_from_this` gives a usable pointer only
  // once a shared_ptr owns the object.
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  const LoopPoster poster = pipeline_->poster();
  // The returned prefix begins the names of webrtcbin and of the connection's payloaders and
  // receiver elements, and it is also the key `close` unregisters with.
  prefix_ = pipeline_->registerOwner(
      "pc", {.onError = [poster](const std::string& error) {
        poster.record("webrtc", "Eş bağlantısında hata", "warning", {{"error", error}});
      }});
  webrtc_ = makeElement("webrtcbin", (prefix_ + "webrtc").c_str());
  // The connection's own reference beside the bin's; it keeps `webrtc_` valid in `close` after the
  // bin has let go of it.
  gst_object_ref_sink(webrtc_);
  gst_util_set_object_arg(G_OBJECT(webrtc_), "bundle-policy", "max-bundle");
  // The property is unsigned: without the lower bound a setting of -1 would become 4294967295 ms.
  g_object_set(webrtc_, "latency", static_cast<guint>(std::max(0, settings_.jitterBufferLatencyMs)), nullptr);
  applyIceServers(configuration_);
  // With an address given, the ICE agent gathers on it instead of looking up the machine's
  // interfaces. If that fails, `start` throws rather than gathering on the real network.
  if (settings_.loopbackIceOnly) {
    GstObject* agent = nullptr;
    g_object_get(webrtc_, "ice-agent", &agent, nullptr);
    gboolean added = FALSE;
    if (agent != nullptr) {
      g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &added);
      gst_object_unref(agent);
    }
    if (added == FALSE) throw std::runtime_error("ICE yalnız 127.0.0.1 üzerinde toplanamadı");
  }
  output_ = pipeline_->output();
  // Filled completely before the first handler is connected, since the media threads read it
  // without a lock.
  streaming_ = std::make_shared<Streaming>(poster);
  streaming_->owner = weak;
  streaming_->pipeline = pipeline_;
  streaming_->output = output_;
  streaming_->prefix = prefix_;

  // Handlers run on webrtcbin's threads: they copy what they need and post to the loop.
  const auto on = [this](const char* signal, GCallback callback) {
    // Handlers get a bare pointer, valid because `streaming_` lives as long as the connection, and
    // `close` stops webrtcbin and disconnects these ids before that ends.
    handlers_.push_back(g_signal_connect(webrtc_, signal, callback, streaming_.get()));
  };
  on("on-negotiation-needed", callbackOf(+[](GstElement*, Streaming* s) {
       s->poster.post("negotiation needed", [weak = s->owner] {
         auto self = weak.lock();
         if (self && !self->closed_ && self->callbacks_.onNegotiationNeeded) self->callbacks_.onNegotiationNeeded();
       });
     }));
  on("on-ice-candidate", callbackOf(+[](GstElement*, guint mline, gchar* candidate, Streaming* s) {
       // The signal's string lasts only for the duration of the handler, so its text is copied
       // into the job.
       s->poster.post("ice candidate", [weak = s->owner, mline, text = std::string(candidate != nullptr ? candidate : "")] {
         if (auto self = weak.lock()) self->onIceCandidate(static_cast<int>(mline), text);
       });
     }));
  // No value travels with the job: `readStates` asks for all four states when it runs. Several
  // notifications in a row therefore do no harm, as the later ones find nothing changed.
  const auto stateChanged = callbackOf(+[](GstElement*, GParamSpec*, Streaming* s) {
    s->poster.post("state", [weak = s->owner] {
      if (auto self = weak.lock()) self->readStates();
    });
  });
  on("notify::connection-state", stateChanged);
  on("notify::ice-connection-state", stateChanged);
  on("notify::ice-gathering-state", stateChanged);
  on("notify::signaling-state", stateChanged);
  on("pad-added", G_CALLBACK(&Streaming::onPadAdded));
  on("on-data-channel", callbackOf(+[](GstElement*, GstWebRTCDataChannel* channel, Streaming* s) {
       // Connected here, before the channel can deliver anything, so no message is lost; the
       // messages' jobs are posted after this one.
       auto wrapped = std::make_shared<GstDataChannelImpl>(channel, s->poster);
       wrapped->connect();
       s->poster.post("data channel", [weak = s->owner, wrapped] {
         auto self = weak.lock();
         if (!self || self->closed_) {
           // The connection went away between the signal and this job, so nobody will own the
           // channel and its handlers are taken off.
           wrapped->detach();
           return;
         }
         self->channels_.push_back(wrapped);
         if (self->callbacks_.onDataChannel) self->callbacks_.onDataChannel(wrapped);
       });
     }));

  // Last, with all handlers connected: webrtcbin starts its work here, and an earlier start could
  // raise signals nobody hears.
  gst_bin_add(GST_BIN(pipeline_->bin()), webrtc_);
  if (!gst_element_sync_state_with_parent(webrtc_)) throw std::runtime_error("eş bağlantısı başlatılamadı");
}

// Runs at start and again for each new configuration. A TURN server that is refused is only
// recorded, because the connection may still succeed by another path; its URI is redacted first,
// as it can carry credentials.
void GstPeerConnection::applyIceServers(const PeerConfiguration& configuration) {
  const IceServerPlan plan = planIceServers(configuration.iceServers);
  if (plan.stunServer) g_object_set(webrtc_, "stun-server", plan.stunServer->c_str(), nullptr);
  for (const std::string& turn : plan.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    if (added == FALSE) {
      pipeline_->poster().record("webrtc", "TURN sunucusu eklenemedi", "warning", {{"server", redactedIceUri(turn)}});
    }
  }
  if (!plan.skipped.empty()) {
    pipeline_->poster().record("webrtc", "Kullanılmayan ICE sunucuları", "info", {{"servers", plan.skipped}});
  }
}

void GstPeerConnection::setCallbacks(PeerConnectionCallbacks callbacks) { callbacks_ = std::move(callbacks); }

qtk::Future<SessionDescription> GstPeerConnection::createOffer() { return createDescription(true); }

qtk::Future<SessionDescription> GstPeerConnection::createAnswer() { return createDescription(false); }

qtk::Future<SessionDescription> GstPeerConnection::createDescription(bool offer) {
  if (closed_) return qtk::Future<SessionDescription>::failed(failure("bağlantı kapalı"));
  // Before the offer is requested, because webrtcbin reads the codec preferences while writing it.
  if (offer) keepReceivedLinesOfferable();
  // A renegotiation keeps the DTLS role the first negotiation settled on.
  std::optional<std::string> setup;
  // The current descriptions exist only after a completed offer and answer, so the first
  // negotiation leaves `setup` empty and the text goes out as webrtcbin wrote it.
  const auto local = descriptionProperty(webrtc_, "current-local-description");
  const auto remote = descriptionProperty(webrtc_, "current-remote-description");
  // A later offer says "actpass" and leaves the choice to the peer. An answer must name a role, so
  // it repeats the one the two current descriptions settled on.
  if (local && remote) setup = offer ? std::optional<std::string>("actpass") : settledDtlsRole(local->type, local->sdp, remote->sdp);
  qtk::Completer<SessionDescription> completer;
  const char* field = offer ? "offer" : "answer";
  // Runs on webrtcbin's thread with copies only; the future is completed by the posted job, so its
  // waiters continue on the loop.
  GstPromise* promise = promiseFor([completer, field, setup, poster = pipeline_->poster()](const GstStructure* reply) {
    std::string error = reply == nullptr ? "yanıt yok" : replyError(reply);
    SessionDescription made;
    if (error.empty()) {
      GstWebRTCSessionDescription* description = nullptr;
      gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
      if (description == nullptr) {
        error = "tanım oluşturulamadı";
      } else {
        made = {field, sdpTextOf(description)};
        if (setup) made.sdp = withDtlsSetup(std::move(made.sdp), *setup);
        gst_webrtc_session_description_free(description);
      }
    }
    poster.post("description made", [completer, error, made] {
      if (error.empty()) {
        completer.complete(made);
      } else {
        completer.completeError(failure(error));
      }
    });
  });
  g_signal_emit_by_name(webrtc_, offer ? "create-offer" : "create-answer", nullptr, promise);
  // Drops the reference made here; webrtcbin keeps its own until it has replied.
  gst_promise_unref(promise);
  return completer.future();
}

qtk::Future<void> GstPeerConnection::setLocalDescription(SessionDescription description) {
  return setDescription(std::move(description), true);
}

qtk::Future<void> GstPeerConnection::setRemoteDescription(SessionDescription description) {
  return setDescription(std::move(description), false);
}

// Shared by both directions. A description with an unknown type or unreadable text fails here,
// before webrtcbin sees it, so the signaling state stays as it was.
qtk::Future<void> GstPeerConnection::setDescription(SessionDescription description, bool local) {
  if (closed_) return qtk::Future<void>::failed(failure("bağlantı kapalı"));
  GstWebRTCSDPType type;
  if (description.type == "offer") {
    type = GST_WEBRTC_SDP_TYPE_OFFER;
  } else if (description.type == "answer") {
    type = GST_WEBRTC_SDP_TYPE_ANSWER;
  } else if (description.type == "pranswer") {
    type = GST_WEBRTC_SDP_TYPE_PRANSWER;
  } else if (description.type == "rollback") {
    type = GST_WEBRTC_SDP_TYPE_ROLLBACK;
  } else {
    return qtk::Future<void>::failed(failure("bilinmeyen tanım türü: " + description.type));
  }
  GstSDPMessage* sdp = nullptr;
  if (type == GST_WEBRTC_SDP_TYPE_ROLLBACK) {
    // A rollback has no text to parse, yet the description object needs a message, so it gets an
    // empty one.
    gst_sdp_message_new(&sdp);
  } else if (gst_sdp_message_new_from_text(description.sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
    if (sdp != nullptr) gst_sdp_message_free(sdp);
    return qtk::Future<void>::failed(failure("okunamayan oturum tanımı"));
  }
  // Takes over `sdp`, so only the description is freed further down.
  GstWebRTCSessionDescription* webrtcDescription = gst_webrtc_session_description_new(type, sdp);
  qtk::Completer<void> completer;
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  GstPromise* promise = promiseFor([completer, weak, local, poster = pipeline_->poster()](const GstStructure* reply) {
    const std::string error = replyError(reply);
    poster.post("description set", [completer, weak, local, error] {
      if (auto self = weak.lock(); self && error.empty()) {
        // The new states are read before the future completes, so code that waits for it finds the
        // signaling state already up to date, without depending on when the notification job runs.
        self->readStates();
        if (local) self->afterLocalDescription();
      }
      if (error.empty()) {
        completer.complete();
      } else {
        completer.completeError(failure(error));
      }
    });
  });
  g_signal_emit_by_name(webrtc_, local ? "set-local-description" : "set-remote-description", webrtcDescription, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(webrtcDescription);
  return completer.future();
}

void GstPeerConnection::afterLocalDescription() {
  // The payload type the description settled on for each sender's codec.
  const std::optional<SessionDescription> local = localDescription();
  if (!local) return;
  for (const auto& sender : senders_) {
    // Senders whose line has no mid yet keep the number they have; a later local description
    // brings them here again.
    if (sender->transceiver == nullptr || sender->payloader == nullptr) continue;
    const std::optional<std::string> mid = midOf(sender->transceiver);
    if (!mid) continue;
    const std::optional<int> type = payloadTypeOf(local->sdp, *mid, sender->kind() == MediaKind::Audio ? "opus" : "VP8");
    // Without this an answer could promise one number while packets carry another: if the peer's
    // offer calls Opus 109, the payloader must leave its initial 111 for 109.
    if (type) g_object_set(sender->payloader, "pt", static_cast<guint>(*type), nullptr);
  }
}

// webrtcbin makes a transceiver of its own for each line the peer's offer adds, without codec
// preferences. Writing its own next offer, webrtcbin then finds no codec to put on that line and
// refuses the whole offer ("Could not reuse transceiver"): once the peer had added a video, this
// side could never renegotiate again, so its own camera or screen never left. The line keeps
// the payload type it was negotiated with, so the peer sees the same line again.
void GstPeerConnection::keepReceivedLinesOfferable() {
  const std::optional<SessionDescription> local = localDescription();
  // Before the first local description no line has been negotiated, so there is no number to keep.
  if (!local) return;
  GArray* all = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &all);
  if (all == nullptr) return;
  for (guint i = 0; i < all->len; ++i) {
    GstWebRTCRTPTransceiver* transceiver = g_array_index(all, GstWebRTCRTPTransceiver*, i);
    GstCaps* preferences = nullptr;
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "codec-preferences", &preferences, "kind", &kind, nullptr);
    // Lines this side made in `addTrack` already have preferences, as do those handled by an
    // earlier offer; overwriting them would lose the SSRC stored there.
    if (preferences != nullptr) {
      gst_caps_unref(preferences);
      continue;
    }
    const std::optional<std::string> mid = midOf(transceiver);
    if (!mid || kind == GST_WEBRTC_KIND_UNKNOWN) continue;
    const MediaKind media = kind == GST_WEBRTC_KIND_VIDEO ? MediaKind::Video : MediaKind::Audio;
    const std::optional<int> type = payloadTypeOf(local->sdp, *mid, media == MediaKind::Audio ? "opus" : "VP8");
    // A line negotiated without a codec this engine speaks stays as webrtcbin has it.
    if (!type) continue;
    GstCaps* caps = codecCapsOf(media);
    // Replaces the default number with the negotiated one: a VP8 line agreed on 120 is offered
    // again as 120, not as 96.
    gst_caps_set_simple(caps, "payload", G_TYPE_INT, *type, nullptr);
    g_object_set(transceiver, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
  }
  g_array_unref(all);
}

qtk::Future<void> GstPeerConnection::addIceCandidate(IceCandidate candidate) {
  if (closed_) return qtk::Future<void>::failed(failure("bağlantı kapalı"));
  // Candidates are refused until the remote description is set, because the media line they belong
  // to comes from it. A caller that receives them earlier has to hold them back.
  const std::optional<SessionDescription> remote = remoteDescription();
  if (!remote) return qtk::Future<void>::failed(failure("uzak tanım yok"));
  // An empty candidate only marks the end of the peer's candidates.
  if (candidate.candidate.empty()) return qtk::Future<void>::ready();
  // The line index wins when both are given; the mid is looked up in the remote description only
  // when the index is missing.
  std::optional<int> line = candidate.sdpMLineIndex;
  if (!line && candidate.sdpMid) line = mediaLineOfMid(remote->sdp, *candidate.sdpMid);
  if (!line || *line < 0) return qtk::Future<void>::failed(failure("aday hangi medya satırına ait belli değil"));
  std::string text = candidate.candidate;
  // Some peers send the whole SDP attribute line: "a=candidate:1 1 udp ..." becomes "candidate:1 1
  // udp ...".
  if (text.starts_with("a=")) text.erase(0, 2);
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(*line), text.c_str());
  return qtk::Future<void>::ready();
}

std::optional<SessionDescription> GstPeerConnection::localDescription() const {
  if (webrtc_ == nullptr || closed_) return std::nullopt;
  return descriptionProperty(webrtc_, "local-description");
}

std::optional<SessionDescription> GstPeerConnection::remoteDescription() const {
  if (webrtc_ == nullptr || closed_) return std::nullopt;
  return descriptionProperty(webrtc_, "remote-description");
}

// Compares webrtcbin's states with the last ones reported and calls back for the differences only.
// It can thus be called at any time on the loop, but a state that came and went between two calls
// is not reported.
void GstPeerConnection::readStates() {
  if (closed_ || webrtc_ == nullptr) return;
  GstWebRTCSignalingState signaling;
  GstWebRTCPeerConnectionState connection;
  GstWebRTCICEConnectionState ice;
  GstWebRTCICEGatheringState gathering;
  g_object_get(webrtc_, "signaling-state", &signaling, "connection-state", &connection, "ice-connection-state", &ice,
               "ice-gathering-state", &gathering, nullptr);
  // Callbacks may close the connection: every step checks again.
  if (const SignalingState now = signalingOf(signaling); now != signaling_) {
    // Stored before the callback, so a callback that asks the connection, or leads back into this
    // method, sees the new value and the change is not reported twice.
    signaling_ = now;
    if (callbacks_.onSignalingStateChange) callbacks_.onSignalingStateChange(now);
  }
  if (const IceGatheringState now = gatheringOf(gathering); !closed_ && now != gathering_) {
    gathering_ = now;
    if (callbacks_.onIceGatheringStateChange) callbacks_.onIceGatheringStateChange(now);
    // An absent candidate tells the caller that gathering has finished; the closed check is
    // repeated because the callback just before may have closed the connection.
    if (now == IceGatheringState::Complete && !closed_ && callbacks_.onIceCandidate) callbacks_.onIceCandidate(std::nullopt);
  }
  if (const IceConnectionState now = iceOf(ice); !closed_ && now != ice_) {
    ice_ = now;
    if (callbacks_.onIceConnectionStateChange) callbacks_.onIceConnectionStateChange(now);
  }
  if (const PeerConnectionState now = connectionOf(connection); !closed_ && now != connection_) {
    connection_ = now;
    // Senders open before the application hears of the connection, and they shut in the same way
    // for any state other than Connected.
    for (const auto& sender : senders_) sender->setConnected(now == PeerConnectionState::Connected);
    if (callbacks_.onConnectionStateChange) callbacks_.onConnectionStateChange(now);
  }
}

void GstPeerConnection::onIceCandidate(int mline, std::string candidate) {
  if (closed_ || !callbacks_.onIceCandidate) return;
  IceCandidate made{std::move(candidate), std::nullopt, mline};
  // Peers may go by mid or by index, so the mid is added when the local description knows the
  // line; otherwise the index stands alone.
  if (const auto local = localDescription()) made.sdpMid = midOfMediaLine(local->sdp, mline);
  callbacks_.onIceCandidate(made);
}

// Runs on webrtcbin's thread and touches only what `Streaming` holds; the connection learns of the
// branch later through `onReceiver`. A missing plugin makes it throw, which `onPadAdded` catches.
std::shared_ptr<GstPeerConnection::Receiver> GstPeerConnection::Streaming::buildReceiver(GstPad* pad) {
  auto receiver = std::make_shared<Receiver>();
  receiver->padName = GST_PAD_NAME(pad);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A new pad may not have fixed caps yet; the query then gives what it can carry.
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* structure = caps != nullptr && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  const char* media = structure != nullptr ? gst_structure_get_string(structure, "media") : nullptr;
  const char* encoding = structure != nullptr ? gst_structure_get_string(structure, "encoding-name") : nullptr;
  // Anything that does not say "video" counts as audio, but only Opus gets a decoder; the rest
  // falls through to the dropping branch.
  receiver->kind = media != nullptr && std::string_view(media) == "video" ? MediaKind::Video : MediaKind::Audio;
  const bool opus = encoding != nullptr && g_ascii_strcasecmp(encoding, "OPUS") == 0;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (transceiver != nullptr) {
    receiver->mid = midOf(transceiver).value_or("");
    gst_object_unref(transceiver);
  }

  // The counter keeps names unique within the bin, which refuses a second element of the same
  // name: the first receiver's depayloader ends in "rx1-depay".
  const std::string base = prefix + "rx" + std::to_string(++nextReceiver) + "-";
  const auto named = [&base](const char* factory, const char* role) {
    GstElement* element = makeElement(factory, (base + role).c_str());
    // Turns the floating reference into one the receiver owns, so the element survives its removal
    // from the bin until `releaseReceiverElements` drops it.
    return GST_ELEMENT(gst_object_ref_sink(element));
  };
  std::vector<GstElement*> chain;
  if (receiver->kind == MediaKind::Audio && opus) {
    GstElement* decoder = GST_ELEMENT(gst_object_ref_sink(makeVoiceDecoder((base + "decoder").c_str())));
    GstPad* decoded = gst_element_get_static_pad(decoder, "src");
    // Measured at the decoder's output, ahead of the volume element, so a muted or turned-down
    // voice still shows its true level.
    receiver->meter = ReceivedMeter::attachTo(decoded);
    gst_object_unref(decoded);
    receiver->volume = named("volume", "volume");
    // Silent until a renderer plays this stream.
    g_object_set(receiver->volume, "volume", 0.0, nullptr);
    chain = {named("rtpopusdepay", "depay"), decoder, named("audioconvert", "convert"), named("audioresample", "resample"),
             receiver->volume};
  } else if (receiver->kind == MediaKind::Video && encoding != nullptr && g_ascii_strcasecmp(encoding, "VP8") == 0) {
    receiver->frames = std::make_shared<VideoFrameHub>(poster);
    chain = makeVideoReceiveChain(named, receiver->frames);
  } else {
    // Codecs this engine does not play are taken off webrtcbin and dropped.
    GstElement* sink = named("fakesink", "sink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    chain = {named("queue", "queue"), sink};
  }
  // Not earlier: `media` and `encoding` point into these caps.
  if (caps != nullptr) gst_caps_unref(caps);
  receiver->elements = chain;
  for (GstElement* element : chain) gst_bin_add(GST_BIN(pipeline->bin()), element);
  for (std::size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
  // Only the Opus branch has a volume element; it alone is joined to the mixer.
  if (receiver->volume != nullptr) {
    receiver->mixerPad = output->requestInput();
    GstPad* volumeOut = gst_element_get_static_pad(receiver->volume, "src");
    gst_pad_link(volumeOut, receiver->mixerPad);
    gst_object_unref(volumeOut);
  }
  // From the last element back to the first, so each one finds its successor ready before it can
  // pass anything on.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  GstPad* input = gst_element_get_static_pad(chain.front(), "sink");
  // webrtcbin's pad is joined last, because data may arrive the moment it is linked and must meet
  // a running branch.
  gst_pad_link(pad, input);
  gst_object_unref(input);
  // The new branch's delay counts from now on: without a new reckoning the output kept the
  // delay it had before the branch existed, and whether the branch's own share was counted
  // depended on what else happened to ask first.
  gst_element_post_message(chain.back(), gst_message_new_latency(GST_OBJECT(chain.back())));
  return receiver;
}

void GstPeerConnection::Streaming::onPadAdded(GstElement*, GstPad* pad, Streaming* self) {
  // The pads `addTrack` requests raise this signal too; only source pads bring received media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  std::shared_ptr<Receiver> receiver;
  try {
    receiver = self->buildReceiver(pad);
  } catch (const std::exception& error) {
    self->poster.record("webrtc", "Gelen medya bağlanamadı", "warning", {{"error", error.what()}});
    return;
  }
  // The job holds the pipeline and the output itself, so a branch built while the connection was
  // closing can still be taken down on the loop.
  self->poster.post("remote track", [weak = self->owner, pipeline = self->pipeline, output = self->output, receiver] {
    if (auto owner = weak.lock(); owner && !owner->closed_) {
      owner->onReceiver(receiver);
    } else {
      releaseReceiverElements(*pipeline, output.get(), *receiver);
    }
  });
}

// The second half of receiving, on the loop. The branch is already running, but it is silent until
// a renderer sets a gain on the track made here.
void GstPeerConnection::onReceiver(std::shared_ptr<Receiver> receiver) {
  receiver->track = std::make_shared<GstRemoteTrack>("remote-" + std::to_string(++nextRemoteTrack_), receiver->kind,
                                                     receiver->volume, receiver->meter);
  receiver->track->frames = receiver->frames;
  receivers_.push_back(receiver);
  TrackEvent event;
  event.track = receiver->track;
  if (const auto remote = remoteDescription(); remote && !receiver->mid.empty()) {
    for (const std::string& id : streamIdsOfMid(remote->sdp, receiver->mid)) {
      // One stream per id: when the peer's audio and video lines both name the same stream, the
      // second track joins the object the first one created, which keeps them together for the
      // caller.
      auto& stream = remoteStreams_[id];
      if (!stream) stream = std::make_shared<MediaStream>(id);
      stream->addTrack(receiver->track);
      event.streams.push_back(stream);
    }
  }
  for (const auto& transceiver : transceivers()) {
    if (transceiver->mid() == receiver->mid) event.transceiver = transceiver;
  }
  // Called last, so the handler finds the track in its streams and in `receivers_`.
  if (callbacks_.onTrack) callbacks_.onTrack(event);
}

std::shared_ptr<RtpSender> GstPeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                       std::vector<std::string> streamIds) {
  if (closed_) throw std::runtime_error("bağlantı kapalı");
  if (!track || !std::dynamic_pointer_cast<GstLocalTrack>(track)) throw std::runtime_error("bu motorun yerel izi değil");
  const MediaKind kind = track->kind();
  const bool connected = connection_ == PeerConnectionState::Connected;
  for (const auto& sender : senders_) {
    // A sender emptied by `removeTrack` is taken again when kind and stream fit, which avoids a
    // further media line in the description.
    if (sender->kind() == kind && !sender->track() && padSendsStream(sender->sinkPad, streamIds)) {
      sender->setTrack(std::move(track), std::move(streamIds), connected);
      return sender;
    }
  }
  auto sender = std::make_shared<GstSender>(weak_from_this(), kind, streamIds);
  const std::string base = prefix_ + "tx" + std::to_string(++nextSender_) + "-";
  GstElement* payloader = makeElement(kind == MediaKind::Audio ? "rtpopuspay" : "rtpvp8pay", (base + "pay").c_str());
  g_object_set(payloader, "pt", static_cast<guint>(kind == MediaKind::Audio ? kOpusPayloadType : kVp8PayloadType), nullptr);
  // rtpvp8pay writes no picture id by default; 15 bits count to 32767 before starting over.
  if (kind == MediaKind::Video) gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
  addAndLink(pipeline_->bin(), {payloader});

  // The description names a sender's stream ids only beside its SSRC, so the payloader and the
  // codec preferences agree on one.
  const guint ssrc = g_random_int_range(1, G_MAXINT32);
  g_object_set(payloader, "ssrc", ssrc, nullptr);
  GstCaps* caps = codecCapsOf(kind);
  gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
  GstPadTemplate* templ = gst_element_get_pad_template(webrtc_, "sink_%u");
  GstPad* pad = gst_element_request_pad(webrtc_, templ, nullptr, caps);
  // The payloader is already in the bin at this point and has to be taken out again before the
  // error leaves.
  if (pad == nullptr) {
    gst_caps_unref(caps);
    pipeline_->removeElements({payloader});
    throw std::runtime_error("gönderici eklenemedi");
  }
  g_object_get(pad, "transceiver", &sender->transceiver, nullptr);
  if (sender->transceiver != nullptr) {
    g_object_set(sender->transceiver, "codec-preferences", caps, nullptr);
    // Both directions, so the peer can answer with media of its own on this line instead of
    // needing another.
    gst_util_set_object_arg(G_OBJECT(sender->transceiver), "direction", "sendrecv");
  }
  gst_caps_unref(caps);
  // The property is looked up first because setting one the pad lacks only raises a GLib warning.
  // Just the first stream id is announced.
  if (!streamIds.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid") != nullptr) {
    g_object_set(pad, "msid", streamIds.front().c_str(), nullptr);
  }
  GstPad* payloaderOut = gst_element_get_static_pad(payloader, "src");
  const GstPadLinkReturn linked = gst_pad_link(payloaderOut, pad);
  gst_object_unref(payloaderOut);
  // The sender takes over the reference that came with the requested pad and drops it in its
  // destructor.
  sender->sinkPad = pad;
  sender->payloader = payloader;
  GstPad* payloaderIn = gst_element_get_static_pad(payloader, "sink");
  sender->intake = std::make_shared<EncodedIntake>(payloaderIn, base + "source");
  gst_object_unref(payloaderIn);
  senders_.push_back(sender);
  if (linked != GST_PAD_LINK_OK || !gst_pad_is_linked(sender->intake->pad())) {
    throw std::runtime_error("gönderici bağlanamadı");
  }
  pipeline_->start({payloader});
  if (kind == MediaKind::Video) relayKeyFrameRequests(sender, pipeline_->poster());
  // The track comes last: from here its encoder can feed the intake, which by now is linked to a
  // started payloader.
  sender->setTrack(std::move(track), std::move(streamIds), connected);
  return sender;
}

// The sender and its media line stay, only emptied, so a later `addTrack` can use them again. A
// sender of another connection matches nothing and is ignored.
void GstPeerConnection::removeTrack(const std::shared_ptr<RtpSender>& sender) {
  for (const auto& own : senders_) {
    if (own == sender) own->setTrack(nullptr, {}, connection_ == PeerConnectionState::Connected);
  }
}

std::vector<std::shared_ptr<RtpSender>> GstPeerConnection::senders() const { return {senders_.begin(), senders_.end()}; }

std::shared_ptr<GstPeerConnection::Transceiver> GstPeerConnection::viewOf(GstWebRTCRTPTransceiver* transceiver) const {
  // The same transceiver always yields the same view, so callers can compare pointers. The address
  // works as a key because the cached view holds a reference, which keeps another transceiver from
  // reusing it.
  auto& view = views_[transceiver];
  if (!view) {
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    std::shared_ptr<GstSender> sender;
    for (const auto& own : senders_) {
      if (own->transceiver == transceiver) sender = own;
    }
    view = std::make_shared<Transceiver>(transceiver, kind == GST_WEBRTC_KIND_VIDEO ? MediaKind::Video : MediaKind::Audio,
                                         sender);
  }
  return view;
}

std::vector<std::shared_ptr<RtpTransceiver>> GstPeerConnection::transceivers() const {
  std::vector<std::shared_ptr<RtpTransceiver>> list;
  if (webrtc_ == nullptr || closed_) return list;
  GArray* all = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceivers", &all);
  if (all == nullptr) return list;
  for (guint i = 0; i < all->len; ++i) list.push_back(viewOf(g_array_index(all, GstWebRTCRTPTransceiver*, i)));
  g_array_unref(all);
  return list;
}

std::shared_ptr<DataChannel> GstPeerConnection::createDataChannel(std::string label, DataChannelInit init) {
  if (closed_) throw std::runtime_error("bağlantı kapalı");
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, init.ordered ? TRUE : FALSE,
                                            "negotiated", G_TYPE_BOOLEAN, init.negotiated ? TRUE : FALSE, "protocol",
                                            G_TYPE_STRING, init.protocol.c_str(), nullptr);
  // Optional limits are written only when given, so webrtcbin's own defaults hold for the others.
  if (init.maxRetransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
  if (init.maxPacketLifeTimeMs) gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTimeMs, nullptr);
  if (init.id) gst_structure_set(options, "id", G_TYPE_INT, *init.id, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (channel == nullptr) throw std::runtime_error("veri kanalı açılamadı");
  auto wrapped = std::make_shared<GstDataChannelImpl>(channel, pipeline_->poster());
  gst_object_unref(channel);
  // Connected before the caller gets the channel, so that its first events are not missed.
  wrapped->connect();
  channels_.push_back(wrapped);
  return wrapped;
}

qtk::Future<std::vector<StatsReport>> GstPeerConnection::getStats() {
  if (closed_) return qtk::Future<std::vector<StatsReport>>::failed(failure("bağlantı kapalı"));
  qtk::Completer<std::vector<StatsReport>> completer;
  std::weak_ptr<GstPeerConnection> weak = weak_from_this();
  // The reply is turned into reports here, while the promise still holds it. The levels and
  // energies are added in the posted job, because senders and receivers may be read on the loop
  // only.
  GstPromise* promise = promiseFor([completer, weak, poster = pipeline_->poster()](const GstStructure* reply) {
    std::vector<StatsReport> reports;
    bool answered = reply != nullptr;
    try {
      reports = statsReportsOf(reply);
    } catch (const std::exception&) {
      answered = false;
    }
    poster.post("stats", [completer, weak, answered, reports = std::move(reports)]() mutable {
      auto self = weak.lock();
      // A connection closed in the meantime ends the wait with an error instead of leaving it
      // open.
      if (!answered || !self || self->closed_) {
        completer.completeError(failure("istatistik okunamadı"));
        return;
      }
      StatsContext context;
      if (const auto remote = self->remoteDescription()) context.remoteSdp = remote->sdp;
      for (const auto& sender : self->senders_) {
        auto track = std::dynamic_pointer_cast<GstLocalTrack>(sender->track());
        if (track && track->kind() == MediaKind::Audio) {
          context.sent.push_back({track->id(), midOf(sender->transceiver).value_or(""), track->audioLevel(),
                                  track->totalAudioEnergy(), track->totalSamplesDuration()});
        }
      }
      for (const auto& receiver : self->receivers_) {
        if (receiver->track && receiver->kind == MediaKind::Audio) {
          const AudioEnergy energy = receiver->track->audioEnergy();
          context.received.push_back(
              {receiver->track->id(), receiver->mid, receiver->track->audioLevel(), energy.total, energy.seconds});
        }
      }
      completeWebrtcbinStats(reports, context);
      completer.complete(std::move(reports));
    });
  });
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
  return completer.future();
}

void GstPeerConnection::setConfiguration(PeerConfiguration configuration) {
  if (closed_) throw std::runtime_error("bağlantı kapalı");
  configuration_ = std::move(configuration);
  // Only the ICE servers reach the running webrtcbin; bundle policy and latency stay as `start`
  // set them.
  applyIceServers(configuration_);
}

qtk::Future<void> GstPeerConnection::close() {
  if (closed_ || webrtc_ == nullptr) {
    // Reached on a second call, and also when `start` never made a webrtcbin; either way the
    // connection counts as closed from now on.
    closed_ = true;
    return qtk::Future<void>::ready();
  }
  // Set before anything is taken down, so jobs already waiting on the loop see it and do nothing.
  // The states below are written directly and no callback reports them: the caller closed the
  // connection itself.
  closed_ = true;
  signaling_ = SignalingState::Closed;
  connection_ = PeerConnectionState::Closed;
  ice_ = IceConnectionState::Closed;
  // Tracks are shared with other connections and go on encoding, so they must stop feeding this
  // one before its elements go.
  for (const auto& sender : senders_) sender->detach();
  // Stopping webrtcbin first waits for its threads, so no handler runs after this.
  gst_element_set_locked_state(webrtc_, TRUE);
  gst_element_set_state(webrtc_, GST_STATE_NULL);
  for (const gulong handler : handlers_) g_signal_handler_disconnect(webrtc_, handler);
  handlers_.clear();
  for (const auto& channel : channels_) channel->detach();
  // Covers the branches that reached `onReceiver`; one whose job is still waiting is released by
  // that job.
  for (const auto& receiver : receivers_) releaseReceiverElements(*pipeline_, output_.get(), *receiver);
  for (const auto& sender : senders_) {
    pipeline_->removeElements({sender->payloader});
    // The requested pad goes back while webrtcbin still exists; the sender's own reference to it
    // lasts until its destructor.
    if (sender->sinkPad != nullptr) gst_element_release_request_pad(webrtc_, sender->sinkPad);
  }
  // Drops the cached references to transceivers. A view a caller still holds keeps its own.
  views_.clear();
  gst_bin_remove(GST_BIN(pipeline_->bin()), webrtc_);
  gst_object_unref(webrtc_);
  webrtc_ = nullptr;
  pipeline_->unregisterOwner(prefix_);
  output_.reset();
  return qtk::Future<void>::ready();
}

}  // namespace quatrima::media::gst
