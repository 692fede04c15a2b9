// A notification server on the session bus, so a real `notify-send` can be run and what it
// sent checked. It owns "org.freedesktop.Notifications" on the test session's private bus and
// answers the four methods notify-send calls, recording every notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/session_bus_service.h"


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
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  // Connects to the session bus and takes the name, pumping the loop while it waits. False
  // (with `unavailableReason`) when there is no session bus or another server holds the name.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  const std::string& unavailableReason() const { return bus_.unavailableReason(); }

  const std::vector<ReceivedNotification>& received() const { return received_; }

 private:
  friend struct NotificationServerCalls;  // the D-Bus method handler

  SessionBusService bus_;
  std::uint32_t nextId_ = 1;
  std::vector<ReceivedNotification> received_;
};

}  // namespace quatrima::test
