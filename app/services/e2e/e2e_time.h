// Creation times of keys: UTC instants with microsecond precision, written as ISO-8601 text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quatrima::e2e {

using E2eTime = std::chrono::sys_time<std::chrono::microseconds>;

E2eTime toE2eTime(std::chrono::system_clock::time_point time);

// "2026-03-01T08:00:00.000Z", or with six fraction digits ("...56.789012Z") when the
// microseconds are not zero.
std::string formatE2eTime(E2eTime time);

// Reads ISO-8601 date-times: "YYYY-MM-DD" (dashes optional, the year with 4 to 6 digits and
// an optional sign), optionally followed by "T" or a space and "HH", ":MM", ":SS" and a fraction
// (colons optional, "." or ","; digits past the sixth are dropped), and an offset ("Z" or
// +-HH[:MM]) that is converted to UTC. A time without an offset is taken as UTC.
// Out-of-range fields roll over into the next unit. Nothing for any other text, and nothing for
// an instant (in UTC) outside the years -32767 to 32767, which formatE2eTime could not write back.
std::optional<E2eTime> parseE2eTime(std::string_view text);

}  // namespace quatrima::e2e
