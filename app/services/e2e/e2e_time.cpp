/*
 * Turns key creation times into ISO-8601 text and back, in UTC microseconds. Parsing moves a
 * cursor over the text from left to right, collects the fields, and refuses the text if anything
 * is left over. Only then are the fields combined into a day count and seconds, with out-of-range
 * values carried over and the offset subtracted. The range accepted at the end is the one the
 * formatter's calendar can express, so a parsed time survives being written and read again.
 */
#include "app/services/e2e/e2e_time.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quatrima::e2e {
namespace {

using std::chrono::days;
using std::chrono::microseconds;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, any day count).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so that a leap day is the last day of its year and needs no
  // special case. January and February therefore belong to the year before.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too: year -1 gives era -1 and year 399 of that era, so
  // yearOfEra stays within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Days before the month, counted from March: 0 for March, 31 for April, 61 for May.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 the era is 4 and dayOfEra 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + dayOfEra - 719468;
}

// A cursor over the text. digits and skip do not check bounds or characters, so callers first make
// sure with digitRun or isDigitAt that the digits are there.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ == text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool accept(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  bool isDigitAt(size_t offset) const {
    return pos_ + offset < text_.size() && text_[pos_ + offset] >= '0' && text_[pos_ + offset] <= '9';
  }
  size_t digitRun() const {
    size_t n = 0;
    while (isDigitAt(n)) ++n;
    return n;
  }
  int64_t digits(size_t count) {
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value * 10 + (text_[pos_++] - '0');
    return value;
  }
  // Exactly two digits, or nothing.
  std::optional<int64_t> twoDigits() {
    if (!isDigitAt(0) || !isDigitAt(1)) return std::nullopt;
    return digits(2);
  }
  // An optional ":" and exactly two digits; nothing, and nothing consumed, otherwise, so that a
  // colon with no digits after it is left over and the text is refused.
  std::optional<int64_t> nextPair() {
    const size_t colon = peek(':') ? 1 : 0;
    if (!isDigitAt(colon) || !isDigitAt(colon + 1)) return std::nullopt;
    pos_ += colon;
    return digits(2);
  }
  void skip(size_t count) { pos_ += count; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

E2eTime toE2eTime(std::chrono::system_clock::time_point time) {
  return std::chrono::time_point_cast<microseconds>(time);
}

std::string formatE2eTime(E2eTime time) {
  // Floor, not truncation, keeps the time of day from going negative before 1970: one microsecond
  // before the epoch becomes 1969-12-31 with 86399999999 microseconds, written as 23:59:59.999999.
  const auto dayPoint = std::chrono::floor<days>(time);
  const std::chrono::year_month_day date{dayPoint};
  const int64_t micros = (time - dayPoint).count();
  const int64_t seconds = micros / 1000000;
  const int64_t fraction = micros % 1000000;
  const int year = static_cast<int>(date.year());
  char yearText[16];
  // Years beyond four digits get a sign and six digits, such as "+012026". All three forms are
  // ones parseE2eTime reads back.
  if (year >= 0 && year <= 9999) {
    std::snprintf(yearText, sizeof yearText, "%04d", year);
  } else if (year < 0 && year >= -9999) {
    std::snprintf(yearText, sizeof yearText, "-%04d", -year);
  } else {
    std::snprintf(yearText, sizeof yearText, "%c%06d", year < 0 ? '-' : '+', std::abs(year));
  }
  char buffer[64];
  // 250000 microseconds are written as ".250Z", 250001 as ".250001Z", so no precision is lost.
  if (fraction % 1000 == 0) {
    std::snprintf(buffer, sizeof buffer, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", yearText,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), static_cast<int>(fraction / 1000));
  } else {
    std::snprintf(buffer, sizeof buffer, "%s-%02u-%02uT%02d:%02d:%02d.%06dZ", yearText,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), static_cast<int>(fraction));
  }
  return buffer;
}

std::optional<E2eTime> parseE2eTime(std::string_view text) {
  Reader in(text);
  int64_t sign = 1;
  if (in.accept('-')) {
    sign = -1;
  } else {
    in.accept('+');
  }
  // The year takes every digit up to the first dash; without dashes ("20260301") the last four
  // digits are month and day.
  const size_t run = in.digitRun();
  // "2026-03-01" has a run of 4 and "20260301" a run of 8, both giving a four-digit year. A run of
  // 7 is refused below as too long for a year.
  const size_t yearDigits = run >= 8 ? run - 4 : run;
  if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
  const int64_t year = sign * in.digits(yearDigits);
  in.accept('-');
  const auto month = in.twoDigits();
  if (!month) return std::nullopt;
  in.accept('-');
  const auto day = in.twoDigits();
  if (!day) return std::nullopt;

  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
  int64_t micro = 0;
  int64_t offsetMinutes = 0;
  if (in.accept('T') || in.accept(' ')) {
    const auto h = in.twoDigits();
    if (!h) return std::nullopt;
    hour = *h;
    // The parts nest: seconds are read only after minutes, and a fraction only after seconds. A
    // fraction straight after the hour is left over and fails the atEnd check.
    if (const auto m = in.nextPair()) {
      minute = *m;
      if (const auto s = in.nextPair()) {
        second = *s;
        if (in.accept('.') || in.accept(',')) {
          const size_t fractionDigits = in.digitRun();
          if (fractionDigits == 0) return std::nullopt;
          const size_t used = fractionDigits < 6 ? fractionDigits : 6;
          micro = in.digits(used);
          // Scales a short fraction to microseconds: ".5" reads as 5 and becomes 500000.
          for (size_t i = used; i < 6; ++i) micro *= 10;
          in.skip(fractionDigits - used);  // finer than microseconds: dropped
        }
      }
    }
    // A space may only introduce the offset.
    const bool spaced = in.accept(' ');
    if (in.accept('Z') || in.accept('z')) {
      // UTC
    } else if (in.peek('+') || in.peek('-')) {
      const int64_t offsetSign = in.peek('-') ? -1 : 1;
      in.accept(offsetSign < 0 ? '-' : '+');
      const auto oh = in.twoDigits();
      if (!oh) return std::nullopt;
      int64_t om = 0;
      if (const auto m = in.nextPair()) om = *m;
      // "+05:30" gives 330 and "-05:30" gives -330; without minutes, om stays 0.
      offsetMinutes = offsetSign * (*oh * 60 + om);
    } else if (spaced) {
      return std::nullopt;
    }
  }
  // Also refuses an offset after a bare date, such as "2026-03-01Z", because offsets are read only
  // after an hour.
  if (!in.atEnd()) return std::nullopt;

  // Months are counted from year 0 so that any two-digit month carries over: month 13 of 2026
  // gives index 24324, which is January 2027, and month 00 is December of the year before. The
  // negative branch rounds down as well.
  const int64_t monthIndex = year * 12 + (*month - 1);
  const int64_t normYear = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
  const int64_t normMonth = monthIndex - normYear * 12 + 1;
  // The day is added to the first of the month, so February 30 of 2026 becomes March 2 and day 00
  // the last day of the previous month.
  const int64_t dayCount = daysFromCivil(normYear, normMonth, 1) + (*day - 1);
  if (dayCount > 100000000 || dayCount < -100000000) return std::nullopt;
  // Local time minus its offset is UTC: 08:00 at +03:00 becomes 05:00.
  const int64_t seconds = dayCount * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  // Only instants that formatE2eTime writes back as the same instant: its calendar ends at the
  // years -32767 and 32767, and a stored key date must never change on a save and reload.
  static const int64_t firstDay = daysFromCivil(-32767, 1, 1);
  // The end is exclusive, so the last accepted instant is the final microsecond of the year 32767.
  // The offset is already applied, so it can move a time across either limit.
  static const int64_t endDay = daysFromCivil(32768, 1, 1);
  if (seconds < firstDay * 86400 || seconds >= endDay * 86400) return std::nullopt;
  // Multiplied only after the range check: the limits are around 10^12 seconds, so the
  // microseconds fit in 64 bits.
  return E2eTime(microseconds(seconds * 1000000 + micro));
}

}  // namespace quatrima::e2e
