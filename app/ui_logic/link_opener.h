// Opening a tapped chat link in the desktop's browser.
#pragma once

#include <functional>
#include <string>

#include "app/platform/process_launcher.h"
#include "toolkit/async/future.h"

namespace quatrima {
class DiagnosticsService;
}  // namespace quatrima

namespace quatrima::ui {

inline constexpr const char* kLinkOpenFailedText = "Bağlantı açılamadı. Varsayılan tarayıcını kontrol edip tekrar dene.";
inline constexpr const char* kLinkOpenFailedLog = "Bağlantı tarayıcıda açılamadı.";

// Hands `uri` to the desktop's opener ("gio open") and completes with how it ended; the opener
// hands the address on and returns, so one still running after 20 s counts as failed.
qtk::Future<platform::ProcessResult> openWithDesktop(std::string uri, platform::ProcessLauncher& launcher);

// Opens the link's target (linkTarget) with "gio open". A link without a web target does
// nothing. An opener that cannot start or reports failure is a warning in the diagnostics log
// (scheme and host only: query strings may carry tickets) and kLinkOpenFailedText through
// `showStatus`; it never fails the future and never counts as a crash.
qtk::Future<void> openLink(std::string link, platform::ProcessLauncher& launcher, DiagnosticsService& diagnostics,
                           std::function<void(const std::string&)> showStatus);

}  // namespace quatrima::ui
