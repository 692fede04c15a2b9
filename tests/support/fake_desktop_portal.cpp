/*
 * Answers a client's screen-cast conversation over D-Bus without a picker or a real stream.
 * start() exports the introspected interface and routes its calls to onScreenCast, with the portal
 * object as user data. CreateSession, SelectSources and Start are answered in two steps: the reply
 * carries a request path, then a Response signal on that path carries the outcome. CreateSession
 * also exports a session object, whose Close lands in onSession. Calls and sessions are noted in
 * the portal object for the test to read.
 */
#include "tests/support/fake_desktop_portal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>


namespace quatrima::test {
namespace {

// The order of the interfaces counts: CreateSession registers its session objects with
// interfaces[1], so Session must stay second.
constexpr const char* kPortalIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="h" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)";

// The portal's naming of request and session objects: the caller's unique name without its
// colon, dots turned into underscores, then the caller's token.
std::string objectPath(const char* kind, const std::string& sender, const std::string& token) {
  // Sender ":1.42" with kind "request" and token "t7" gives
  // "/org/freedesktop/portal/desktop/request/1_42/t7", a path the client can work out before it
  // calls.
  std::string name = sender.substr(1);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return std::string("/org/freedesktop/portal/desktop/") + kind + "/" + name + "/" + token;
}

// "&s" borrows the text from `options`; the returned string is a copy, so the variant may be
// released afterwards.
std::string tokenIn(GVariant* options, const char* key) {
  const char* token = nullptr;
  return g_variant_lookup(options, key, "&s", &token) ? token : "";
}

}  // namespace

struct DesktopPortalCalls {
  static void onScreenCast(GDBusConnection* connection, const char* sender, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static void onSession(GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<FakeDesktopPortal*>(data)->closed_.push_back(path);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

FakeDesktopPortal::~FakeDesktopPortal() {
  // The session objects carry `this` as user data, so they are unregistered first; bus_ is still
  // alive while this body runs.
  for (unsigned int session : sessionRegistrations_) g_dbus_connection_unregister_object(bus_.connection(), session);
}

bool FakeDesktopPortal::start(std::chrono::milliseconds timeout) {
  static const GDBusInterfaceVTable vtable{DesktopPortalCalls::onScreenCast, nullptr, nullptr, {}};
  return bus_.start(kPortalIntrospection, "/org/freedesktop/portal/desktop", vtable, this, "org.freedesktop.portal.Desktop",
                    timeout);
}

void DesktopPortalCalls::onScreenCast(GDBusConnection* connection, const char* sender, const char*, const char*,
                                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                      gpointer data) {
  auto* self = static_cast<FakeDesktopPortal*>(data);
  const std::string name = method;
  self->calls_.push_back(name);
  if (name == "OpenPipeWireRemote") {
    GUnixFDList* descriptors = g_unix_fd_list_new();
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // The "h" of the reply is an index into this list, not a descriptor number. Appending
    // duplicates the descriptor, so our own is closed right after.
    const int index = g_unix_fd_list_append(descriptors, fd, nullptr);
    close(fd);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), descriptors);
    g_object_unref(descriptors);
    return;
  }
  // The options are the last argument of the three remaining methods: index 0 for CreateSession, 1
  // for SelectSources, 2 for Start.
  GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
  const std::string request = objectPath("request", sender, tokenIn(options, "handle_token"));
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (name == "CreateSession") {
    const std::string session = objectPath("session", sender, tokenIn(options, "session_handle_token"));
    static const GDBusInterfaceVTable sessionCalls{DesktopPortalCalls::onSession, nullptr, nullptr, {}};
    // Exported before the reply goes out, so a client that has just learned the path can already
    // call Close on it.
    self->sessionRegistrations_.push_back(g_dbus_connection_register_object(
        connection, session.c_str(), self->bus_.introspection()->interfaces[1], &sessionCalls, self, nullptr, nullptr));
    self->opened_.push_back(session);
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
  } else if (name == "Start") {
    GVariantBuilder streams;
    g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
    g_variant_builder_add(&streams, "(u@a{sv})", self->node_, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
  }
  g_variant_unref(options);
  // The reply leaves before the signal on the same connection, so the client knows the request
  // path when the outcome arrives.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
  // In the portal's protocol 0 is success and 1 a cancel by the user; the results gathered so far
  // are sent in both cases.
  const guint32 response = self->cancelAt_ == name ? 1 : 0;
  g_dbus_connection_emit_signal(connection, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", response, &results), nullptr);
}

}  // namespace quatrima::test
