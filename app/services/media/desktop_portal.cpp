/*
 * Runs a screen share as a chain of D-Bus calls: open a session, let the user pick, start the
 * cast, fetch the PipeWire descriptor. The first three are answered by a signal on a request
 * object, which call() turns into a future; the last answers in its method reply. A finished pick
 * leaves two records under the stream's node number, the descriptor with the capture code and the
 * session handle in a map here, and releasing the source id looks both up by that number. The
 * order is fixed, since the later calls name the session the first one opened.
 */
#include "app/services/media/desktop_portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/services/media/gst_video_devices.h"
#include "app/services/media/screen_source_id.h"

namespace quatrima::media {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr guint kMonitorAndWindow = 1 | 2;

// The portal session behind each stream a pick handed out, by PipeWire node: the portal keeps
// casting (and the desktop shows it does) until the session is closed.
std::mutex sessionsMutex;
// Callers hold sessionsMutex for as long as they use the map or a reference into it.
std::map<std::uint64_t, std::string>& castingSessions() {
  static std::map<std::uint64_t, std::string> sessions;
  return sessions;
}

// The answer is not waited for: a portal that went away has closed the session already.
void closeSession(GDBusConnection* bus, const std::string& handle) {
  g_dbus_connection_call(bus, kPortal, handle.c_str(), kSession, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(std::runtime_error(text)); }

// One portal call whose answer comes as the "Response" signal of its request object.
struct PortalStep {
  // A bare pointer: pickPortalScreenSource holds the reference across its awaits.
  GDBusConnection* bus;
  // Lets either callback of call() end the subscription, on the answer or on a failed method call.
  guint subscription = 0;
  qtk::Completer<GVariant*> answer;  // the results dictionary, owned by the receiver
};

// The request object's path the portal uses for `token` (its name rule).
std::string requestPath(GDBusConnection* bus, const std::string& token) {
  // The unique name loses its leading colon and its dots: ":1.42" with the token
  // "quatrima_select2" gives ".../request/1_42/quatrima_select2".
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Sends one ScreenCast method and completes with the results of its Response signal. `token` must
// be the same handle_token that `parameters` carries, or the subscription listens on the wrong
// path and the answer is never seen. The subscription comes before the call, so a quick answer
// cannot slip past.
qtk::Future<GVariant*> call(GDBusConnection* bus, const char* method, GVariant* parameters, const std::string& token) {
  auto step = std::make_shared<PortalStep>();
  step->bus = bus;
  qtk::Future<GVariant*> answered = step->answer.future();
  // The subscription and the method call each own a heap copy of the shared pointer, since either
  // may finish first; the subscription's copy is deleted by its destroy notification, the call's
  // by its own callback.
  auto* held = new std::shared_ptr<PortalStep>(step);
  step->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, "org.freedesktop.portal.Request", "Response", requestPath(bus, token).c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
      [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* signalled,
         gpointer data) {
        // A copy, so the step outlives the unsubscribing below, which gives up the pointer behind
        // `data`.
        auto self = *static_cast<std::shared_ptr<PortalStep>*>(data);
        g_dbus_connection_signal_unsubscribe(connection, self->subscription);
        // Only 0 is success, and then the results reference passes to the receiver. For other
        // codes it is dropped here, with 1 reported as the user's cancellation.
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(signalled, "(u@a{sv})", &response, &results);
        if (response == 0) {
          self->answer.complete(results);
        } else {
          if (results != nullptr) g_variant_unref(results);
          self->answer.completeError(failure(response == 1 ? "ekran paylaşımı iptal edildi" : "ekran paylaşımı başlatılamadı"));
        }
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<PortalStep>*>(data); });
  g_dbus_connection_call(bus, kPortal, kPath, kScreenCast, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer data) {
                           auto* self = static_cast<std::shared_ptr<PortalStep>*>(data);
                           GError* error = nullptr;
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           // The reply only says that the request was accepted; the results come
                           // with the signal, so nothing is completed here on success.
                           if (reply != nullptr) g_variant_unref(reply);
                           if (error != nullptr) {
                             // A call that failed gets no Response, so the subscription ends here
                             // and the waiting future fails instead of hanging.
                             g_dbus_connection_signal_unsubscribe((*self)->bus, (*self)->subscription);
                             (*self)->answer.completeError(failure(std::string("masaüstü portalı yanıt vermedi: ") + error->message));
                             g_error_free(error);
                           }
                           delete self;
                         },
                         new std::shared_ptr<PortalStep>(step));
  return answered;
}

// The result is a floating reference, taken over by the g_variant_new call it is passed to.
GVariant* options(const std::string& token) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&builder);
}

// The counter is shared by all steps, so no two requests of this process share a path: a first
// pick uses quatrima_session1, quatrima_select2 and quatrima_start3. It is a plain int, so calls
// must stay on one thread.
std::string token(const char* step) {
  static int next = 0;
  return std::string("quatrima_") + step + std::to_string(++next);
}

}  // namespace

// Only presence counts, not the value. A session with both variables set, as is usual with
// XWayland, reads as not Wayland.
bool waylandSession() { return std::getenv("WAYLAND_DISPLAY") != nullptr && std::getenv("DISPLAY") == nullptr; }

namespace {

// The PipeWire connection of a started session, asked without blocking the loop: the portal may
// take its time, and the loop draws the window meanwhile.
qtk::Future<int> openPipeWireRemote(GDBusConnection* bus, const std::string& sessionHandle) {
  // Owned by the callback, which takes it into a unique_ptr first so that each return path frees
  // it.
  auto* completer = new qtk::Completer<int>();
  qtk::Future<int> opened = completer->future();
  g_dbus_connection_call_with_unix_fd_list(
      bus, kPortal, kPath, kScreenCast, "OpenPipeWireRemote", g_variant_new("(oa{sv})", sessionHandle.c_str(), nullptr),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<qtk::Completer<int>> answer(static_cast<qtk::Completer<int>*>(data));
        GError* error = nullptr;
        GUnixFDList* descriptors = nullptr;
        GVariant* reply =
            g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &descriptors, result, &error);
        if (reply == nullptr) {
          answer->completeError(failure(std::string("PipeWire bağlantısı açılamadı: ") + (error != nullptr ? error->message : "")));
          if (error != nullptr) g_error_free(error);
          return;
        }
        // The reply carries an index into the descriptor list sent beside it, not a descriptor.
        gint32 index = 0;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // g_unix_fd_list_get returns a duplicate, so dropping the list leaves this descriptor open
        // and its ownership passes to whoever awaits the future.
        const int fd = descriptors != nullptr ? g_unix_fd_list_get(descriptors, index, nullptr) : -1;
        if (descriptors != nullptr) g_object_unref(descriptors);
        if (fd < 0) {
          answer->completeError(failure("PipeWire bağlantısı açılamadı"));
        } else {
          answer->complete(fd);
        }
      },
      completer);
  return opened;
}

// The user's choice in the portal's picker and the stream it gives: the stream's PipeWire node,
// its connection remembered for the capture.
qtk::Future<std::uint32_t> castFromSession(GDBusConnection* bus, std::string sessionHandle) {
  const std::string selected = token("select");
  GVariantBuilder select;
  g_variant_builder_init(&select, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&select, "{sv}", "handle_token", g_variant_new_string(selected.c_str()));
  g_variant_builder_add(&select, "{sv}", "types", g_variant_new_uint32(kMonitorAndWindow));
  g_variant_builder_add(&select, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  const qtk::Future<GVariant*> selecting =
      call(bus, "SelectSources", g_variant_new("(oa{sv})", sessionHandle.c_str(), &select), selected);
  // Nothing in the results is needed, but the wait is: a cancelled or refused selection throws
  // here, before Start is sent.
  GVariant* selectedResults = co_await selecting;
  g_variant_unref(selectedResults);

  const std::string started = token("start");
  const qtk::Future<GVariant*> starting =
      call(bus, "Start", g_variant_new("(os@a{sv})", sessionHandle.c_str(), "", options(started)), started);
  GVariant* startResults = co_await starting;
  guint32 node = 0;
  GVariant* streams = g_variant_lookup_value(startResults, "streams", G_VARIANT_TYPE("a(ua{sv})"));
  // "multiple" was false, so only the first stream is read; the null skips its property
  // dictionary. A missing or empty list leaves node at 0, which counts as no stream below.
  if (streams != nullptr && g_variant_n_children(streams) > 0) g_variant_get_child(streams, 0, "(u@a{sv})", &node, nullptr);
  if (streams != nullptr) g_variant_unref(streams);
  g_variant_unref(startResults);
  if (node == 0) throw std::runtime_error("masaüstü portalı bir yayın vermedi");

  const qtk::Future<int> connecting = openPipeWireRemote(bus, sessionHandle);
  const int fd = co_await connecting;
  // Reached only once both the node and the descriptor are there, so a failed pick leaves no
  // remembered stream behind.
  gst::rememberPortalStream(node, fd);
  co_return node;
}

}  // namespace

qtk::Future<std::string> pickPortalScreenSource() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    const std::string reason = error != nullptr ? error->message : "oturum veri yolu yok";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("masaüstü portalına ulaşılamadı: " + reason);
  }
  // Lives in the coroutine's frame, so the connection outlasts every suspension below, including
  // those of castFromSession, which gets only the bare pointer.
  const std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> held(bus, &g_object_unref);

  const std::string created = token("session");
  GVariantBuilder session;
  g_variant_builder_init(&session, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&session, "{sv}", "handle_token", g_variant_new_string(created.c_str()));
  // One token names two objects, the request that answers this call and the session it creates.
  g_variant_builder_add(&session, "{sv}", "session_handle_token", g_variant_new_string(created.c_str()));
  const qtk::Future<GVariant*> creating = call(bus, "CreateSession", g_variant_new("(a{sv})", &session), created);
  GVariant* createdResults = co_await creating;
  const gchar* handle = nullptr;
  std::string sessionHandle;
  // "&s" borrows the text from createdResults, so it is copied before the dictionary is released.
  if (g_variant_lookup(createdResults, "session_handle", "&s", &handle)) sessionHandle = handle;
  g_variant_unref(createdResults);
  if (sessionHandle.empty()) throw std::runtime_error("masaüstü portalı oturum açmadı");

  // From here on the portal holds a session for this client: a cancelled or failed pick closes
  // it, a successful one leaves it to the capture.
  std::uint32_t node = 0;
  std::exception_ptr failed;
  try {
    const qtk::Future<std::uint32_t> casting = castFromSession(bus, sessionHandle);
    node = co_await casting;
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    closeSession(bus, sessionHandle);
    std::rethrow_exception(failed);
  }
  // A node number can come back while an older session is still recorded under it. If node 57 held
  // session A and now gets B, B is stored and A is closed after the lock is released; a new node
  // yields an empty string and closes nothing.
  std::string replaced;
  {
    std::lock_guard lock(sessionsMutex);
    std::string& kept = castingSessions()[node];
    replaced = kept != sessionHandle ? kept : std::string();
    kept = sessionHandle;
  }
  if (!replaced.empty()) closeSession(bus, replaced);
  co_return ScreenSourceId{ScreenSourceId::Type::PortalStream, 0, 0, 0, 0, node}.text();
}

// The entry is taken out of the map under the lock and the session closed outside it, so of two
// calls for the same source only one finds a handle to close. A source that is not a portal
// stream, or an id that does not parse, changes nothing.
void releasePortalScreenSource(const std::string& sourceId) {
  const std::optional<ScreenSourceId> id = ScreenSourceId::parse(sourceId);
  if (!id || id->type != ScreenSourceId::Type::PortalStream) return;
  gst::forgetPortalStream(id->number);
  std::string handle;
  {
    std::lock_guard lock(sessionsMutex);
    auto& sessions = castingSessions();
    const auto found = sessions.find(id->number);
    if (found == sessions.end()) return;
    handle = found->second;
    sessions.erase(found);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  closeSession(bus, handle);
  g_object_unref(bus);
}

}  // namespace quatrima::media
