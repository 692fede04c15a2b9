/*
 * Turns a wall-clock time into the two text forms the log needs, a UTC stamp for entries and a
 * local one for file names, and an event into JSON. Both formatters first cut the time into whole
 * seconds and leftover microseconds, then let the C library break the seconds into calendar
 * fields. Nothing here keeps state, and the JSON takes its time text from the UTC formatter.
 */
#include "app/services/diagnostics/diagnostic_event.h"

#include <ctime>
#include <cstdio>

namespace quatrima {
namespace diagnostics {
namespace {

using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::microseconds;
using std::chrono::seconds;

struct SplitTime {
  std::time_t seconds;
  long micros;  // 0..999999
};

// Floors instead of truncating, so the remainder stays non-negative before 1970 too: one
// microsecond before the epoch becomes second -1 with 999999 micros.
SplitTime split(WallTime time) {
  const auto micros = floor<microseconds>(time.time_since_epoch());
  const auto whole = floor<seconds>(micros);
  return {static_cast<std::time_t>(whole.count()), static_cast<long>((micros - whole).count())};
}

}  // namespace

WallTime toMicroseconds(WallTime time) {
  return WallTime(duration_cast<WallTime::duration>(floor<microseconds>(time.time_since_epoch())));
}

std::string utcIsoTime(WallTime time) {
  const SplitTime parts = split(time);
  std::tm utc{};
  gmtime_r(&parts.seconds, &utc);
  char text[48];
  const int millis = static_cast<int>(parts.micros / 1000);
  const int micros = static_cast<int>(parts.micros % 1000);
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900,
                             utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  // A remainder of 120045 microseconds prints as .120 and then 045, while 120000 stops at .120.
  if (micros != 0) length += std::snprintf(text + length, sizeof text - length, "%03d", micros);
  return std::string(text, length) + "Z";
}

std::string fileStamp(WallTime time) {
  const SplitTime parts = split(time);
  std::tm local{};
  localtime_r(&parts.seconds, &local);
  char text[48];
  const int length = std::snprintf(text, sizeof text, "%d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                   static_cast<int>(parts.micros / 1000));
  return std::string(text, length);
}

}  // namespace diagnostics

nlohmann::ordered_json DiagnosticEvent::toJson() const {
  nlohmann::ordered_json json;
  json["time"] = diagnostics::utcIsoTime(time);
  json["level"] = level;
  json["category"] = category;
  json["message"] = message;
  if (details.is_object() && !details.empty()) json["details"] = details;
  return json;
}

}  // namespace quatrima
