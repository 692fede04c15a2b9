// One entry of the app-wide diagnostics log, and the time formats the log's files use.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

using WallTime = std::chrono::system_clock::time_point;

struct DiagnosticEvent {
  WallTime time;             // when it was recorded, to the microsecond
  std::string level;         // "info", "warning" or "error"
  std::string category;
  std::string message;       // Turkish, shown on the diagnostics screen
  nlohmann::json details;    // an object, already redacted; may be empty

  // The form of one log line: "time" (UTC), "level", "category", "message", and "details" only
  // when there are any.
  nlohmann::ordered_json toJson() const;
};

namespace diagnostics {

// UTC as YYYY-MM-DDTHH:MM:SS.mmm, three more digits when the microseconds are not zero, then Z.
std::string utcIsoTime(WallTime time);

// Local time as YYYYMMDD-HHMMSS-mmm, the stamp in log and crash file names.
std::string fileStamp(WallTime time);

// The microsecond precision events carry.
WallTime toMicroseconds(WallTime time);

}  // namespace diagnostics
}  // namespace quatrima
