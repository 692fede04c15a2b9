// What the app module reports before the diagnostics log exists, or about the log itself: a
// GLib warning in the app's one log domain, "quatrima". Everything else goes through
// DiagnosticsService::record.
#pragma once

#include <string_view>

namespace quatrima {

inline constexpr const char* kAppLogDomain = "quatrima";

void logWarning(std::string_view text);

}  // namespace quatrima
