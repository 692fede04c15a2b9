#include "tests/support/fake_notification_server.h"

#include <gio/gio.h>

#include "tests/support/loop_pump.h"

namespace quatrima::test {
namespace {

constexpr const char* kIntrospection = R"(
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

FakeNotificationServer::~FakeNotificationServer() {
  if (ownership_ != 0) g_bus_unown_name(ownership_);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (introspection_ != nullptr) g_dbus_node_info_unref(introspection_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

bool FakeNotificationServer::start(std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection_ == nullptr) {
    unavailableReason_ = std::string("no session bus: ") + error->message;
    g_error_free(error);
    return false;
  }
  introspection_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{NotificationServerCalls::onMethodCall, nullptr, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                    introspection_->interfaces[0], &vtable, this, nullptr, nullptr);
  ownership_ = g_bus_own_name_on_connection(
      connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer self) { static_cast<FakeNotificationServer*>(self)->nameState_ = 1; },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<FakeNotificationServer*>(self)->nameState_ = -1; },
      this, nullptr);
  if (!pumpUntil([this] { return nameState_ != 0; }, nullptr, timeout) || nameState_ != 1) {
    unavailableReason_ = "another notification server owns org.freedesktop.Notifications";
    return false;
  }
  return true;
}

void NotificationServerCalls::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                           const char* method, GVariant* parameters,
                                           GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotificationServer*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const char *appName, *icon, *summary, *body;
    guint32 replaces;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &appName, &replaces, &icon, &summary, &body, nullptr,
                  nullptr, nullptr);
    self->received_.push_back({appName, icon, summary, body});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->nextId_++));
  } else if (name == "GetCapabilities") {
    const char* capabilities[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace quatrima::test
