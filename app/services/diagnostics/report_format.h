// The server reports made from crash and start-up events: their content, their key and the
// stack-frame filter that keeps anything but the app's own code out of them.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/diagnostics/diagnostic_event.h"

namespace quatrima::diagnostics {

inline constexpr size_t kMaxReportFrames = 30;
inline constexpr size_t kMaxFrameLength = 240;

// The report for a "crash" or "startup-metric" event; nothing for any other category.
std::optional<nlohmann::ordered_json> reportFromEvent(const DiagnosticEvent& event);

// Keeps the texts of at most 240 characters that, trimmed, are frames of the app's own code
// ("#3 quatrima.Foo.bar (quatrima_app/services/foo.cpp:12:5)") or of the native mobile stack
// form; the first 30 of them, trimmed, in order.
nlohmann::ordered_json filterReportFrames(const nlohmann::json& frames);

// Lower-case hex SHA-256 of the report's compact JSON text.
std::string reportKey(const nlohmann::ordered_json& report);

// {"type": "submitClientReport", "reportKey": ..., "report": ...}
nlohmann::ordered_json reportMessage(const nlohmann::ordered_json& report);

}  // namespace quatrima::diagnostics
