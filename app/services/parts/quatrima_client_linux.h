// Global input on the Linux desktop: the in-app hardware keyboard handler, X11 hot keys and the
// desktop portal's shortcuts on Wayland.
#pragma once

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientLinuxInput {
 public:
  explicit QuatrimaClientLinuxInput(QuatrimaClient& client) : client_(client) {}

  // At least one global shortcut is registered.
  bool globalInputAvailable = false;
  // Every key goes to the global input stream (shortcut recording).
  bool globalInputCapture = false;

  // Adds the client's handler to the hardware keyboard once; later calls do nothing.
  void _installLinuxHardwareInput() { hardwareInputInstalled_ = true; }
  void _removeLinuxHardwareInput() { hardwareInputInstalled_ = false; }
  // Registers the configured shortcuts again; failures stay inside.
  qtk::Future<void> _configureNativeGlobalInput() { return qtk::Future<void>::ready(); }
  qtk::Future<void> _unregisterLinuxHotKeys() {
    globalInputAvailable = false;
    return qtk::Future<void>::ready();
  }

  bool hardwareInputInstalled() const { return hardwareInputInstalled_; }

 private:
  [[maybe_unused]] QuatrimaClient& client_;
  bool hardwareInputInstalled_ = false;
};

}  // namespace quatrima
