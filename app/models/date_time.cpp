#include "app/models/date_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace quatrima {

using namespace std::chrono;

namespace {

// Years whose every instant fits the nanosecond time point of the system clock.
constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

class Reader {
 public:
  Reader(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool peekIsDigitAt(std::size_t offset) const {
    const std::size_t at = pos_ + offset;
    return at < text_.size() && text_[at] >= '0' && text_[at] <= '9';
  }
  bool accept(char c) {
    if (peek() != c || atEnd()) return false;
    ++pos_;
    return true;
  }
  // Reads exactly `count` digits.
  std::optional<int> digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!peekIsDigitAt(0)) return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  bool twoDigitsAhead(std::size_t offset) const {
    return peekIsDigitAt(offset) && peekIsDigitAt(offset + 1);
  }
  // Reads a run of one or more digits as nanoseconds of a decimal fraction.
  std::optional<long long> fractionNanos() {
    if (!peekIsDigitAt(0)) return std::nullopt;
    long long nanos = 0;
    int used = 0;
    while (peekIsDigitAt(0)) {
      if (used < 9) {
        nanos = nanos * 10 + (text_[pos_] - '0');
        ++used;
      }
      ++pos_;
    }
    for (; used < 9; ++used) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long nanos = 0;
  bool hasZone = false;
  int offsetMinutes = 0;  // east of UTC
};

// The time part and zone after the date; `reader` stands just after the day.
bool readTimeAndZone(Reader& reader, Fields& fields) {
  if (reader.atEnd()) return true;
  if (!reader.accept('T') && !reader.accept(' ')) return false;
  auto hour = reader.digits(2);
  if (!hour) return false;
  fields.hour = *hour;
  // Each smaller unit is optional, with or without its ":", and only after the larger one.
  auto optionalUnit = [&reader]() -> std::optional<int> {
    if (reader.peek() == ':' && reader.twoDigitsAhead(1)) {
      reader.accept(':');
      return reader.digits(2);
    }
    if (reader.twoDigitsAhead(0)) return reader.digits(2);
    return std::nullopt;
  };
  if (auto minute = optionalUnit()) {
    fields.minute = *minute;
    if (auto second = optionalUnit()) {
      fields.second = *second;
      if (reader.peek() == '.' || reader.peek() == ',') {
        Reader probe = reader;
        probe.accept(probe.peek());
        if (auto nanos = probe.fractionNanos()) {
          reader = probe;
          fields.nanos = *nanos;
        }
      }
    }
  }
  Reader zone = reader;
  zone.accept(' ');
  if (zone.accept('Z') || zone.accept('z')) {
    fields.hasZone = true;
    reader = zone;
  } else if (zone.peek() == '+' || zone.peek() == '-') {
    const int sign = zone.peek() == '-' ? -1 : 1;
    zone.accept(zone.peek());
    auto offsetHours = zone.digits(2);
    if (!offsetHours) return false;
    int offsetMinutes = 0;
    if (zone.peek() == ':' && zone.twoDigitsAhead(1)) {
      zone.accept(':');
      offsetMinutes = *zone.digits(2);
    } else if (zone.twoDigitsAhead(0)) {
      offsetMinutes = *zone.digits(2);
    }
    if (*offsetHours > 23 || offsetMinutes > 59) return false;
    fields.hasZone = true;
    fields.offsetMinutes = sign * (*offsetHours * 60 + offsetMinutes);
    reader = zone;
  }
  return reader.atEnd();
}

// The date with a year of `yearDigits` digits, then the rest of the text.
std::optional<Fields> readWithYearLength(std::string_view text, std::size_t start, int sign,
                                         std::size_t yearDigits) {
  Reader reader(text, start);
  Fields fields;
  auto year = reader.digits(yearDigits);
  if (!year) return std::nullopt;
  fields.year = sign * *year;
  reader.accept('-');
  auto month = reader.digits(2);
  if (!month) return std::nullopt;
  reader.accept('-');
  auto day = reader.digits(2);
  if (!day) return std::nullopt;
  fields.month = *month;
  fields.day = *day;
  if (!readTimeAndZone(reader, fields)) return std::nullopt;
  return fields;
}

std::optional<DateTime> toDateTime(const Fields& f) {
  if (f.year < kFirstYear || f.year > kLastYear) return std::nullopt;
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                            day{static_cast<unsigned>(f.day)}};
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  if (f.hasZone) {
    const auto utc = sys_days{date} + hours{f.hour} + minutes{f.minute} + seconds{f.second} -
                     minutes{f.offsetMinutes};
    return DateTime{duration_cast<system_clock::duration>(utc.time_since_epoch()) +
                    duration_cast<system_clock::duration>(nanoseconds{f.nanos})};
  }
  std::tm local{};
  local.tm_year = f.year - 1900;
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  local.tm_isdst = -1;
  local.tm_wday = -1;  // mktime sets it on success; -1 is also a valid time_t
  const std::time_t seconds = std::mktime(&local);
  if (local.tm_wday < 0) return std::nullopt;
  return system_clock::from_time_t(seconds) +
         duration_cast<system_clock::duration>(nanoseconds{f.nanos});
}

}  // namespace

std::optional<DateTime> parseIso8601(std::string_view text) {
  std::size_t start = 0;
  int sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    start = 1;
  }
  std::size_t run = 0;
  while (start + run < text.size() && text[start + run] >= '0' && text[start + run] <= '9') ++run;
  // The year takes 4 to 6 digits; with the compact form (no "-") the digit run also holds the
  // month and day, so the longest year length that leaves a valid rest wins.
  for (std::size_t yearDigits = std::min<std::size_t>(run, 6); yearDigits >= 4; --yearDigits) {
    if (auto fields = readWithYearLength(text, start, sign, yearDigits)) return toDateTime(*fields);
  }
  return std::nullopt;
}

std::string formatIso8601Utc(DateTime time) {
  // Down to the microsecond toward the past: a cast would round a time before 1970 up, so a
  // date read back would lie up to 1 µs after the instant it was written from.
  const auto micros = floor<microseconds>(time);
  const auto dayPoint = floor<days>(micros);
  const year_month_day date{dayPoint};
  const hh_mm_ss clock{micros - dayPoint};
  const long long subsecondMicros = clock.subseconds().count();
  char buffer[48];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03lld",
                             static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day()),
                             static_cast<int>(clock.hours().count()),
                             static_cast<int>(clock.minutes().count()),
                             static_cast<int>(clock.seconds().count()), subsecondMicros / 1000);
  if (subsecondMicros % 1000 != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                            "%03lld", subsecondMicros % 1000);
  }
  return std::string(buffer, static_cast<std::size_t>(length)) + "Z";
}

std::chrono::sys_days LocalDateTime::date() const {
  // The members year, month and day hide the calendar types here, hence the qualified names.
  return sys_days{year_month_day{std::chrono::year{year},
                                 std::chrono::month{static_cast<unsigned>(month)},
                                 std::chrono::day{static_cast<unsigned>(day)}}};
}

LocalDateTime toLocalDateTime(DateTime time) {
  const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace quatrima
