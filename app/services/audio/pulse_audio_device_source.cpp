#include "app/services/audio/pulse_audio_device_source.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace quatrima {
namespace {

std::runtime_error serverError(pa_context* context) {
  return std::runtime_error(std::string("ses sunucusuna ulaşılamıyor (") + pa_strerror(pa_context_errno(context)) + ")");
}

constexpr qtk::Duration kFirstReconnectDelay{500};
constexpr qtk::Duration kLongestReconnectDelay{30'000};

MediaDeviceInfo deviceOf(const char* name, const char* description, const char* kind) {
  return {name, description != nullptr && *description != '\0' ? description : name, kind};
}

}  // namespace

// One connection to the sound server. A failed one is replaced on the next use; it is kept
// until then because its own state callback may be on the stack when the failure is seen.
struct PulseAudioDeviceSource::Server {
  using Devices = std::vector<MediaDeviceInfo>;

  // One enumeration: the sources and the sinks are asked for together and answered once both
  // lists have ended.
  struct Listing {
    Server* server;
    qtk::Completer<Devices> completer;
    Devices inputs;
    Devices outputs;
    int partsLeft = 2;
  };

  PulseAudioDeviceSource& owner;
  pa_glib_mainloop* mainloop;
  pa_context* context;
  bool ready = false;
  bool failed = false;
  bool connecting = false;
  std::vector<qtk::Completer<Devices>> waiting;  // enumerations asked for before the connection
  std::list<Listing> listings;

  explicit Server(PulseAudioDeviceSource& source)
      : owner(source),
        mainloop(pa_glib_mainloop_new(nullptr)),
        context(pa_context_new(pa_glib_mainloop_get_api(mainloop), "quatrima")) {
    pa_context_set_state_callback(context, &Server::onState, this);
    pa_context_set_subscribe_callback(context, &Server::onEvent, this);
    // A connection refused at once is this constructor's failure, not a lost connection.
    connecting = true;
    const bool started = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    connecting = false;
    if (!started) {
      const std::runtime_error error = serverError(context);
      release();
      throw error;
    }
  }
  ~Server() { release(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void release() {
    // Disconnecting cancels the operations in flight, so none of their callbacks runs later.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_glib_mainloop_free(mainloop);
  }

  qtk::Future<Devices> enumerate() {
    qtk::Completer<Devices> completer;
    if (ready) {
      list(completer);
    } else {
      waiting.push_back(completer);
    }
    return completer.future();
  }

  void list(const qtk::Completer<Devices>& completer) {
    Listing& listing = listings.emplace_back(Listing{this, completer, {}, {}});
    pa_operation_unref(pa_context_get_source_info_list(context, &Server::onDevice<pa_source_info>, &listing));
    pa_operation_unref(pa_context_get_sink_info_list(context, &Server::onDevice<pa_sink_info>, &listing));
  }

  static void onState(pa_context* context, void* data) {
    auto* self = static_cast<Server*>(data);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY: {
        self->ready = true;
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK);
        pa_operation_unref(pa_context_subscribe(context, mask, nullptr, nullptr));
        for (const auto& completer : std::exchange(self->waiting, {})) self->list(completer);
        self->owner.connected();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: {
        self->failed = true;
        const auto error = std::make_exception_ptr(serverError(context));
        auto waiting = std::exchange(self->waiting, {});
        for (Listing& listing : self->listings) waiting.push_back(listing.completer);
        self->listings.clear();
        for (const auto& completer : waiting) completer.completeError(error);
        if (!self->connecting) self->owner.lost(self->ready);
        break;
      }
      default:
        break;
    }
  }

  // Only devices coming and going count as changes: a device's "change" event also comes with
  // every volume step, which the echo canceller's gain control makes many times a second.
  static void onEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* data) {
    auto* self = static_cast<Server*>(data);
    const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (type != PA_SUBSCRIPTION_EVENT_NEW && type != PA_SUBSCRIPTION_EVENT_REMOVE) return;
    if (self->owner.changed_) {
      const std::function<void()> changed = self->owner.changed_;  // the callback may unwatch
      changed();
    }
  }

  // One device of a listing, or its end (eol > 0) or failure (eol < 0).
  template <class Info>
  static void onDevice(pa_context* context, const Info* info, int eol, void* data) {
    auto& listing = *static_cast<Listing*>(data);
    constexpr bool input = std::is_same_v<Info, pa_source_info>;
    if (eol == 0) {
      (input ? listing.inputs : listing.outputs)
          .push_back(deviceOf(info->name, info->description, input ? "audioinput" : "audiooutput"));
    } else {
      listing.server->partEnded(listing, eol < 0 ? context : nullptr);
    }
  }

  void partEnded(Listing& listing, pa_context* failedOn) {
    if (failedOn != nullptr) listing.completer.completeError(std::make_exception_ptr(serverError(failedOn)));
    if (--listing.partsLeft > 0) return;
    const qtk::Completer<Devices> completer = listing.completer;
    Devices devices = std::move(listing.inputs);
    devices.insert(devices.end(), listing.outputs.begin(), listing.outputs.end());
    listings.remove_if([&](const Listing& item) { return &item == &listing; });
    completer.complete(std::move(devices));  // ignored when a part failed
  }
};

PulseAudioDeviceSource::PulseAudioDeviceSource() = default;

PulseAudioDeviceSource::~PulseAudioDeviceSource() = default;

PulseAudioDeviceSource::Server& PulseAudioDeviceSource::server() {
  if (server_ && server_->failed) retired_ = std::move(server_);
  if (!server_) server_ = std::make_unique<Server>(*this);
  return *server_;
}

qtk::Future<std::vector<MediaDeviceInfo>> PulseAudioDeviceSource::enumerate() {
  try {
    return server().enumerate();
  } catch (...) {
    return qtk::Future<std::vector<MediaDeviceInfo>>::failed(std::current_exception());
  }
}

void PulseAudioDeviceSource::watch(std::function<void()> changed, std::function<void()> failed) {
  changed_ = std::move(changed);
  failed_ = std::move(failed);
  try {
    server();
  } catch (...) {
    unwatch();
    throw;
  }
}

void PulseAudioDeviceSource::unwatch() {
  changed_ = nullptr;
  failed_ = nullptr;
  reconnecting_ = false;
  reconnectTimer_.cancel();
}

void PulseAudioDeviceSource::connected() {
  if (!reconnecting_) return;
  reconnecting_ = false;
  reconnectTimer_.cancel();
  if (changed_) {
    const std::function<void()> changed = changed_;  // the callback may unwatch
    changed();
  }
}

void PulseAudioDeviceSource::lost(bool wasReady) {
  if (!changed_) return;  // nobody watches: the next use connects again
  if (!wasReady && !reconnecting_) {
    // The watch never started.
    const std::function<void()> failed = failed_;
    unwatch();
    if (failed) failed();
    return;
  }
  if (!reconnecting_) nextDelay_ = kFirstReconnectDelay;
  reconnecting_ = true;
  reconnectTimer_ = qtk::Timer::oneShot(nextDelay_, [this] { reconnect(); });
  nextDelay_ = std::min(nextDelay_ * 2, kLongestReconnectDelay);
}

void PulseAudioDeviceSource::reconnect() {
  if (!reconnecting_) return;
  try {
    server();  // a new connection when the last one failed
  } catch (const std::exception&) {
    lost(false);  // refused at once: the next try comes later
  }
}

}  // namespace quatrima
