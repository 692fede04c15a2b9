/*
 * Wraps one webrtcbin data channel so that its owner sees state changes and messages as tasks
 * posted through a LoopPoster. Each signal handler copies what it was given and posts a task; the
 * task locks a weak pointer and does nothing if the object is gone or detached. State changes pass
 * through updateState(), which drops repeats, while sends check the cached state and then call
 * GStreamer directly. connect() has to run after the object is held by a shared_ptr, and detach()
 * silences tasks already queued.
 */
#include "app/services/media/gst_data_channel.h"

namespace quatrima::media::gst {
namespace {

// Values other than open, closing and closed count as Connecting, so sends are refused for them.
DataChannelState stateOf(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return DataChannelState::Open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return DataChannelState::Closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return DataChannelState::Closed;
    default: return DataChannelState::Connecting;
  }
}

using Weak = std::weak_ptr<GstDataChannelImpl>;

// Signal data: a weak pointer and the poster, freed with the handler.
struct SignalTarget {
  // A strong pointer here would form a cycle: the handler would keep the object alive, and the
  // destructor that disconnects the handler would never run.
  Weak weak;
  // A copy of its own lets a handler post without touching the object from the signalling thread.
  LoopPoster poster;
};

// GLib calls this when a handler's closure is released, so each handler needs a target of its own.
void freeTarget(gpointer data, GClosure*) { delete static_cast<SignalTarget*>(data); }

}  // namespace

GstDataChannelImpl::GstDataChannelImpl(GstWebRTCDataChannel* channel, LoopPoster poster)
    : channel_(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel))), poster_(std::move(poster)) {
  gchar* label = nullptr;
  // An id still at -1 leaves id_ empty; updateState() reads it again when the channel opens.
  gint id = -1;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel_, "label", &label, "id", &id, "ready-state", &state, nullptr);
  label_ = label != nullptr ? label : "";
  g_free(label);
  if (id >= 0) id_ = id;
  state_ = stateOf(state);
}

// Handlers go first, while the reference still keeps channel_ valid; others may hold the channel
// longer than this object lives.
GstDataChannelImpl::~GstDataChannelImpl() {
  disconnectSignals();
  gst_object_unref(channel_);
}

void GstDataChannelImpl::disconnectSignals() {
  for (const gulong handler : handlers_) g_signal_handler_disconnect(channel_, handler);
  handlers_.clear();
}

// In the constructor weak_from_this() would still be empty, and every posted task would find
// nothing to lock.
void GstDataChannelImpl::connect() {
  const auto target = [this] { return new SignalTarget{weak_from_this(), poster_}; };
  const auto on = [this](const char* signal, GCallback callback, SignalTarget* data) {
    handlers_.push_back(g_signal_connect_data(channel_, signal, callback, data, &freeTarget, GConnectFlags{}));
  };
  on("on-open", callbackOf(+[](GstWebRTCDataChannel*, SignalTarget* t) {
       // The task captures the weak pointer rather than `t`, which is freed on disconnect and may
       // be gone before the task runs.
       t->poster.post("data channel open", [weak = t->weak] {
         if (auto self = weak.lock()) self->updateState(DataChannelState::Open);
       });
     }),
     target());
  on("on-close", callbackOf(+[](GstWebRTCDataChannel*, SignalTarget* t) {
       t->poster.post("data channel close", [weak = t->weak] {
         if (auto self = weak.lock()) self->updateState(DataChannelState::Closed);
       });
     }),
     target());
  on("on-error", callbackOf(+[](GstWebRTCDataChannel*, GError* error, SignalTarget* t) {
       // The error belongs to the signal's emission, so its text is copied before the task is
       // posted.
       std::string text = error != nullptr && error->message != nullptr ? error->message : "data channel error";
       t->poster.post("data channel error", [weak = t->weak, text] {
         auto self = weak.lock();
         if (self && !self->detached_ && self->callbacks_.onError) self->callbacks_.onError(text);
       });
     }),
     target());
  on("on-message-string", callbackOf(+[](GstWebRTCDataChannel*, const gchar* text, SignalTarget* t) {
       DataChannelMessage message{false, text != nullptr ? text : ""};
       t->poster.post("data channel text", [weak = t->weak, message = std::move(message)] {
         auto self = weak.lock();
         if (self && !self->detached_ && self->callbacks_.onMessage) self->callbacks_.onMessage(message);
       });
     }),
     target());
  on("on-message-data", callbackOf(+[](GstWebRTCDataChannel*, GBytes* bytes, SignalTarget* t) {
       DataChannelMessage message{true, {}};
       if (bytes != nullptr) {
         gsize size = 0;
         const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
         // Copied by size, so zero bytes inside a binary message survive.
         message.data.assign(data, size);
       }
       t->poster.post("data channel bytes", [weak = t->weak, message = std::move(message)] {
         auto self = weak.lock();
         if (self && !self->detached_ && self->callbacks_.onMessage) self->callbacks_.onMessage(message);
       });
     }),
     target());
  on("on-buffered-amount-low", callbackOf(+[](GstWebRTCDataChannel*, SignalTarget* t) {
       t->poster.post("data channel drained", [weak = t->weak] {
         auto self = weak.lock();
         if (self && !self->detached_ && self->callbacks_.onBufferedAmountLow) self->callbacks_.onBufferedAmountLow();
       });
     }),
     target());
  // The channel may have opened before the handlers were in place.
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel_, "ready-state", &state, nullptr);
  // If on-open also fired meanwhile, two tasks carry Open; the second finds the state unchanged
  // and onOpen runs once.
  if (stateOf(state) != state_) {
    poster_.post("data channel state", [weak = weak_from_this(), now = stateOf(state)] {
      if (auto self = weak.lock()) self->updateState(now);
    });
  }
}

// Sets the state directly instead of through updateState(), so onClose does not run; tasks already
// queued see detached_ and return.
void GstDataChannelImpl::detach() {
  disconnectSignals();
  detached_ = true;
  state_ = DataChannelState::Closed;
}

// Closing is recorded without a callback, but from then on sends are refused.
void GstDataChannelImpl::updateState(DataChannelState state) {
  if (detached_ || state == state_) return;
  state_ = state;
  if (state == DataChannelState::Open) {
    gint id = -1;
    g_object_get(channel_, "id", &id, nullptr);
    if (id >= 0) id_ = id;
    if (callbacks_.onOpen) callbacks_.onOpen();
  } else if (state == DataChannelState::Closed && callbacks_.onClose) {
    callbacks_.onClose();
  }
}

void GstDataChannelImpl::setCallbacks(DataChannelCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  // Callbacks set after the channel opened would miss onOpen, so it is posted, not called from
  // inside this setter. The task checks again because the channel may close or detach before it
  // runs.
  if (state_ == DataChannelState::Open && !detached_ && callbacks_.onOpen) {
    poster_.post("data channel open", [weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && !self->detached_ && self->state_ == DataChannelState::Open && self->callbacks_.onOpen) self->callbacks_.onOpen();
    });
  }
}

bool GstDataChannelImpl::sendText(std::string_view text) {
  // A message of exactly the limit passes; one byte more is refused before GStreamer sees it.
  if (detached_ || state_ != DataChannelState::Open || text.size() > kMaxDataChannelMessageBytes) return false;
  // A string_view need not end in a zero byte, which the C call relies on.
  const std::string copy(text);
  GError* error = nullptr;
  const gboolean sent = gst_webrtc_data_channel_send_string_full(channel_, copy.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  return sent != FALSE;
}

bool GstDataChannelImpl::sendBinary(std::span<const std::uint8_t> bytes) {
  if (detached_ || state_ != DataChannelState::Open || bytes.size() > kMaxDataChannelMessageBytes) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  const gboolean sent = gst_webrtc_data_channel_send_data_full(channel_, data, &error);
  // g_bytes_new() copied the caller's bytes, and this drops only our own reference to that copy.
  g_bytes_unref(data);
  if (error != nullptr) g_error_free(error);
  return sent != FALSE;
}

std::uint64_t GstDataChannelImpl::bufferedAmount() const {
  guint64 amount = 0;
  g_object_get(channel_, "buffered-amount", &amount, nullptr);
  return amount;
}

void GstDataChannelImpl::setBufferedAmountLowThreshold(std::uint64_t bytes) {
  g_object_set(channel_, "buffered-amount-low-threshold", static_cast<guint64>(bytes), nullptr);
}

// state_ stays as it is here; it changes when the channel's own signal comes back through
// updateState().
void GstDataChannelImpl::close() {
  if (detached_ || state_ == DataChannelState::Closed) return;
  gst_webrtc_data_channel_close(channel_);
}

}  // namespace quatrima::media::gst
