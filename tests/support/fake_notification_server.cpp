/*
 * Registers one handler for the whole notification interface on the session bus and keeps what
 * callers send. start() passes the object itself as the handler's user data, and onMethodCall
 * turns that pointer back into the server to append to its list and take the next id. Nothing is
 * answered until the main loop runs.
 */
#include "tests/support/fake_notification_server.h"

#include <gio/gio.h>


namespace quatrima::test {
namespace {

// The signatures must agree with the format strings in onMethodCall: Notify unpacks susssasa{sv}i
// and returns one u.
constexpr const char* kNotificationsIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

struct NotificationServerCalls {
  static void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
};

bool FakeNotificationServer::start(std::chrono::milliseconds timeout) {
  // The null entries are the property getter and setter, as the interface declares no properties.
  static const GDBusInterfaceVTable vtable{NotificationServerCalls::onMethodCall, nullptr, nullptr, {}};
  return bus_.start(kNotificationsIntrospection, "/org/freedesktop/Notifications", vtable, this, "org.freedesktop.Notifications",
                    timeout);
}

void NotificationServerCalls::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                           const char* method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotificationServer*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const char *appName, *icon, *summary, *body;
    guint32 replaces;
    // The & strings are borrowed from parameters, so they are copied into std::string below. A
    // null target skips its value, here the actions, hints and timeout.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &appName, &replaces, &icon, &summary, &body, nullptr,
                  nullptr, nullptr);
    // Recorded before the reply, so a caller that has its id is already in received(). The ids run
    // 1, 2, 3.
    self->received_.push_back({appName, icon, summary, body});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->nextId_++));
  } else if (name == "GetCapabilities") {
    // ^as reads a null-terminated array.
    const char* capabilities[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
  } else {
    // A null value sends an empty reply, which ends the caller's wait.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace quatrima::test
