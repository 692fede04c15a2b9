// The diagnostics screen ("Gerçek Kullanım Testi"), opened from the settings dialog's
// application page as a modal panel: the self-test, live figures and tests, the manual
// checklist, the newest log events, and the diagnostic package export.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/overlay.h>

#include "toolkit/async/future.h"

namespace quatrima {

class DiagnosticsService;
class QuatrimaClient;

struct DiagnosticsScreenPorts {
  // The log the screen reads and writes; null: the app's log.
  DiagnosticsService* diagnostics = nullptr;
  // The health probe; empty: a GET with the 8 s limit, trusting the server's bundled root.
  std::function<qtk::Future<std::optional<int>>(std::string url)> probeHealth;
  // The save dialog; empty: the desktop's native one.
  std::function<qtk::Future<std::optional<std::filesystem::path>>(const std::string& suggestedName)> choosePath;
  // Switches the client's global input capture for the key test; empty: nothing to switch yet
  // (the client has no such switch in this build).
  std::function<void(bool on)> setGlobalInputCapture;
};

// Completes when the screen closed.
qtk::Future<void> openDiagnosticsScreen(Gtk::Overlay& host, QuatrimaClient& client, DiagnosticsScreenPorts ports = {});

}  // namespace quatrima
