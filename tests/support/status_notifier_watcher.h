// A minimal org.kde.StatusNotifierWatcher on the session bus, so tray icons (Ayatana
// AppIndicator) register in tests as they would with a desktop's tray host. It records each
// registration with the sender's process id, and reads a registered item's menu over
// com.canonical.dbusmenu. Runs on the GLib default main context: pump it (loop_pump.h).
#pragma once

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace quatrima::test {

struct TrayRegistration {
  std::string sender;   // the item's unique bus name
  std::string service;  // what the item passed: its object path, or a bus name
  unsigned pid = 0;
};

struct TrayMenuEntry {
  int id = 0;
  std::string label;
  bool separator = false;
};

class StatusNotifierWatcher {
 public:
  StatusNotifierWatcher();
  ~StatusNotifierWatcher();
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  // The name is ours on the bus (false without a session bus or when another owner has it).
  bool owned() const { return owned_; }
  const std::vector<TrayRegistration>& registrations() const { return registrations_; }

  // The top-level entries of the item's menu (blocking D-Bus calls).
  std::vector<TrayMenuEntry> menuOf(const TrayRegistration& item) const;
  // Clicks a menu entry as a tray host would.
  bool click(const TrayRegistration& item, int id) const;

 private:
  std::string menuPath(const TrayRegistration& item) const;
  std::string objectPath(const TrayRegistration& item) const;

  GDBusConnection* bus_ = nullptr;
  unsigned ownerId_ = 0;
  unsigned registrationId_ = 0;
  bool owned_ = false;
  std::vector<TrayRegistration> registrations_;
};

}  // namespace quatrima::test
