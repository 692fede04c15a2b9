// Points in time as the server sends them: ISO-8601 texts.
//
// A time is an instant (`DateTime`, the wall clock's time point, which is also what
// `qtk::Scheduler::wallNow()` gives). Local time only matters when a time is shown or grouped
// by calendar day; `toLocalDateTime` does that through the process's time zone (TZ), never
// through the locale.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quatrima {

using DateTime = std::chrono::system_clock::time_point;

// Parses an ISO-8601 date or date-time:
//   [+-]YYYY[YY][-]MM[-]DD [(T| )HH[[:]MM[[:]SS[(.|,)fraction]]][ ](Z|z|(+|-)HH[[:]MM])]
// A text without a zone is local time; with "Z" or an offset it is that zone's time. Texts that
// do not match, name an impossible date or time, or lie outside the years 1678..2261 (what the
// time point can hold) give nothing. Fraction digits beyond nanoseconds are ignored.
std::optional<DateTime> parseIso8601(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, with three more digits of microseconds when they are not
// zero; parseIso8601 reads it back to the same microsecond.
std::string formatIso8601Utc(DateTime time);

// Calendar fields of a time in the local time zone.
struct LocalDateTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60

  // The calendar day as a count of days, so that two days can be compared and subtracted.
  std::chrono::sys_days date() const;
};

LocalDateTime toLocalDateTime(DateTime time);

}  // namespace quatrima
