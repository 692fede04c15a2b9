/*
 * Plays the tray watcher on the session bus and then acts as the tray host towards the items that
 * registered. The constructor registers the object, requests the name and pumps the loop;
 * registrations arrive through the vtable callbacks into registrations_ while the loop is pumped.
 * menuOf() and click() take one of those records, ask the item for its menu path and then call the
 * menu object there. A failed call gives an empty result or false.
 */
#include "tests/support/status_notifier_watcher.h"

#include <gio/gio.h>

#include <chrono>

#include "tests/support/loop_pump.h"

namespace quatrima::test {
namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Asks the bus daemon which process owns the unique name; 0 stands for no answer, e.g. when the
// sender has already left.
unsigned pidOf(GDBusConnection* bus, const char* sender) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return pid;
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a bus the ids stay 0 and owned_ false, and the destructor has nothing to undo.
  if (bus_ == nullptr) return;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          // The sender is kept because service may be only a path, which does not tell whom to
          // call.
          self->registrations_.push_back({sender, service, pidOf(bus, sender)});
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
         gpointer data) -> GVariant* {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        // Tells items that a tray host is present, whether or not one has registered.
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        // The interface declares three readable properties, so what is left is
        // RegisteredStatusNotifierItems.
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& item : self->registrations_) g_variant_builder_add(&items, "s", item.service.c_str());
        return g_variant_builder_end(&items);
      },
      nullptr,
      {}};
  registrationId_ = g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // With DO_NOT_QUEUE a name held by another owner is not waited for in the bus queue, and owned_
  // stays false.
  ownerId_ = g_bus_own_name_on_connection(
      bus_, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<StatusNotifierWatcher*>(data)->owned_ = true; },
      nullptr, this, nullptr);
  pumpUntil([this] { return owned_; }, nullptr, std::chrono::seconds(5));
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  if (ownerId_ != 0) g_bus_unown_name(ownerId_);
  if (registrationId_ != 0) g_dbus_connection_unregister_object(bus_, registrationId_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

// "/org/demo/item" is used as it is, while ":1.42" or an empty string gives the default
// "/StatusNotifierItem".
std::string StatusNotifierWatcher::objectPath(const TrayRegistration& item) const {
  return item.service.empty() || item.service[0] != '/' ? "/StatusNotifierItem" : item.service;
}

std::string StatusNotifierWatcher::menuPath(const TrayRegistration& item) const {
  // Blocks this thread for up to 2000 ms without running its main loop, so an item served from the
  // same loop could not answer; it has to live in another process or thread.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, item.sender.c_str(), objectPath(item).c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  if (reply == nullptr) return "";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string path = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return path;
}

std::vector<TrayMenuEntry> StatusNotifierWatcher::menuOf(const TrayRegistration& item) const {
  std::vector<TrayMenuEntry> entries;
  const std::string path = menuPath(item);
  if (path.empty()) return entries;
  // Parent 0 is the root of the menu and depth 1 stops at its direct children; the empty name list
  // asks for all properties.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, item.sender.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return entries;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children come as variants inside an array, so each is unboxed before its id, properties and
    // children can be read.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    TrayMenuEntry entry;
    GVariant* properties = nullptr;
    GVariant* grandChildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, &grandChildren);
    const gchar* text = nullptr;
    // A lookup that finds no string leaves the default: id 7 with label "Quit" gives 7, "Quit" and
    // no separator, while type "separator" without a label gives an empty label and separator
    // true.
    if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text)) entry.separator = g_strcmp0(text, "separator") == 0;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(grandChildren);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

bool StatusNotifierWatcher::click(const TrayRegistration& item, int id) const {
  const std::string path = menuPath(item);
  if (path.empty()) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus_, item.sender.c_str(), path.c_str(), "com.canonical.dbusmenu",
                                                "Event",
                                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // A reply means that the item answered the call, not that the entry's action has finished.
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace quatrima::test
