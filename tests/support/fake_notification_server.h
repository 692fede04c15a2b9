// A notification server on the session bus, so a real `notify-send` can be run and what it
// sent checked. It owns "org.freedesktop.Notifications" on the test session's private bus and
// answers the four methods notify-send calls, recording every notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;

namespace quatrima::test {

struct ReceivedNotification {
  std::string appName;
  std::string icon;
  std::string summary;
  std::string body;
};

class FakeNotificationServer {
 public:
  FakeNotificationServer() = default;
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  // Connects to the session bus and takes the name, pumping the loop while it waits. False
  // (with `unavailableReason`) when there is no session bus or another server holds the name.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  const std::string& unavailableReason() const { return unavailableReason_; }

  const std::vector<ReceivedNotification>& received() const { return received_; }

 private:
  friend struct NotificationServerCalls;  // the D-Bus method handler

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* introspection_ = nullptr;
  unsigned int registration_ = 0;
  unsigned int ownership_ = 0;
  int nameState_ = 0;  // 0 waiting, 1 owned, -1 lost
  std::uint32_t nextId_ = 1;
  std::vector<ReceivedNotification> received_;
  std::string unavailableReason_;
};

}  // namespace quatrima::test
