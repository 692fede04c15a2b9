/*
 * Puts an object on the session bus in start() and takes it down in the destructor. start()
 * connects, registers the object and then asks for the name; the name callbacks move nameState_,
 * which the pumped wait looks at. The callbacks hold a pointer to this service, which the
 * destructor's unown call retires.
 */
#include "tests/support/session_bus_service.h"

#include <gio/gio.h>

#include "tests/support/loop_pump.h"

namespace quatrima::test {

SessionBusService::~SessionBusService() {
  // Undoes start() backwards; zero and null mark steps that were not reached.
  if (ownership_ != 0) g_bus_unown_name(ownership_);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (introspection_ != nullptr) g_dbus_node_info_unref(introspection_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

bool SessionBusService::start(const char* introspectionXml, const char* objectPath,
                              const GDBusInterfaceVTable& calls, void* handlerData, const char* busName,
                              std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection_ == nullptr) {
    unavailableReason_ = std::string("no session bus: ") + error->message;
    g_error_free(error);
    return false;
  }
  introspection_ = g_dbus_node_info_new_for_xml(introspectionXml, nullptr);
  // Registered before the name is requested, so a client that finds the name finds the object too.
  registration_ = g_dbus_connection_register_object(connection_, objectPath, introspection_->interfaces[0], &calls,
                                                    handlerData, nullptr, nullptr);
  ownership_ = g_bus_own_name_on_connection(
      connection_, busName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer self) { static_cast<SessionBusService*>(self)->nameState_ = 1; },
      // Waiting in the queue is reported as a loss too: only a name once held counts as lost.
      [](GDBusConnection*, const char*, gpointer self) {
        auto* service = static_cast<SessionBusService*>(self);
        if (service->nameState_ == 1) service->nameState_ = -1;
      },
      this, nullptr);
  // A name gained and lost again within the wait gives -1, which ends the wait but still fails.
  if (!pumpUntil([this] { return nameState_ != 0; }, nullptr, timeout) || nameState_ != 1) {
    unavailableReason_ = std::string("another process kept ") + busName;
    return false;
  }
  return true;
}

}  // namespace quatrima::test
