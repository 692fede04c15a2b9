// One object on the test session's private bus under a well-known name: what every fake desktop
// service (notifications, the portal) needs before it can answer calls. The fakes keep their own
// method handlers and records.
#pragma once

#include <chrono>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;
typedef struct _GDBusInterfaceVTable GDBusInterfaceVTable;

namespace quatrima::test {

class SessionBusService {
 public:
  SessionBusService() = default;
  ~SessionBusService();
  SessionBusService(const SessionBusService&) = delete;
  SessionBusService& operator=(const SessionBusService&) = delete;

  // Connects to the session bus, registers the first interface of `introspectionXml` at
  // `objectPath` with `calls` (given `handlerData`) and takes `busName`, pumping the loop while
  // it waits. Tests that run at the same time and fake the same service queue for the name, so
  // a client only ever reaches the fake of its own test. False, with `unavailableReason`, when
  // there is no session bus or the name did not come within `timeout`.
  bool start(const char* introspectionXml, const char* objectPath, const GDBusInterfaceVTable& calls,
             void* handlerData, const char* busName, std::chrono::milliseconds timeout);

  GDBusConnection* connection() const { return connection_; }
  GDBusNodeInfo* introspection() const { return introspection_; }
  const std::string& unavailableReason() const { return unavailableReason_; }

 private:
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* introspection_ = nullptr;
  unsigned int registration_ = 0;
  unsigned int ownership_ = 0;
  int nameState_ = 0;  // 0 waiting, 1 owned, -1 lost
  std::string unavailableReason_;
};

}  // namespace quatrima::test
