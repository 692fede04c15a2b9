// A desktop portal's ScreenCast interface on the session bus, so the client's Wayland screen
// pick runs its whole conversation: it owns "org.freedesktop.portal.Desktop" on the test
// session's private bus, answers CreateSession, SelectSources, Start (through the "Response"
// signal of each request object, as the portal does) and OpenPipeWireRemote (a descriptor of
// /dev/null), and records the methods called and the sessions closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/session_bus_service.h"


namespace quatrima::test {

class FakeDesktopPortal {
 public:
  FakeDesktopPortal() = default;
  ~FakeDesktopPortal();
  FakeDesktopPortal(const FakeDesktopPortal&) = delete;
  FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

  // Connects to the session bus and takes the name, pumping the loop while it waits (behind
  // another test's portal, whose cast can take half a minute to fail). False (with
  // `unavailableReason`) when there is no session bus or the name did not come in time.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  const std::string& unavailableReason() const { return bus_.unavailableReason(); }

  // The user cancels the picker at this method ("SelectSources" or "Start"); none by default.
  void cancelAt(std::string method) { cancelAt_ = std::move(method); }
  // The PipeWire node the started cast names.
  std::uint32_t node() const { return node_; }

  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<std::string>& openedSessions() const { return opened_; }
  const std::vector<std::string>& closedSessions() const { return closed_; }

 private:
  friend struct DesktopPortalCalls;  // the D-Bus method handlers

  SessionBusService bus_;
  std::vector<unsigned int> sessionRegistrations_;
  std::string cancelAt_;
  std::uint32_t node_ = 77;
  std::vector<std::string> calls_;
  std::vector<std::string> opened_;
  std::vector<std::string> closed_;
};

}  // namespace quatrima::test
