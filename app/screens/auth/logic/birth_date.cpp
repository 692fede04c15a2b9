/*
 * Handles a birth date at three moments: while it is typed, when the calendar picker opens and
 * when the form is submitted. Typing only reshapes digits and accepts impossible dates. The picker
 * and the submit check share realDate and the same oldest year, so a date the picker accepts as
 * typed is not refused as too old or unreal. The functions keep no state between calls, and
 * today's date always comes from the caller.
 */
#include "app/screens/auth/logic/birth_date.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <regex>
#include <vector>

namespace quatrima::auth {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// The same day, month and year read back, or nothing (31 February, month 13...).
std::optional<year_month_day> realDate(int y, int m, int d) {
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // The range tests are needed beside ok(), because chrono's month and day need not keep values
  // above 255, and a wrapped one could pass for a real date.
  if (m < 1 || m > 12 || d < 1 || d > 31 || !date.ok()) return std::nullopt;
  return date;
}

CivilDate civilOf(const year_month_day& date) {
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

// Whole years from `birth` to `today`.
int ageOn(const CivilDate& birth, const CivilDate& today) {
  int age = today.year - birth.year;
  // One year less before this year's birthday: born 15 June 2010, a person is 14 on 14 June 2025
  // and 15 the day after.
  if (today.month < birth.month || (today.month == birth.month && today.day < birth.day)) --age;
  return age;
}

// Ignores the parse result, which holds because the caller passes one to four digits already
// matched by the pattern.
int toInt(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// The byte offset of character `index` of a UTF-8 text (its end when past the last).
std::size_t byteOfCharacter(std::string_view text, int index) {
  std::size_t byte = 0;
  for (int i = 0; i < index && byte < text.size(); ++i) {
    ++byte;
    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
  }
  return byte;
}

// Counts the bytes that are not UTF-8 continuation bytes, so "ş" with its two bytes is one
// character.
int characterCount(std::string_view text) {
  int count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

BirthDateCheck checkBirthDate(std::string_view text, std::chrono::system_clock::time_point now) {
  // \s as the user's keyboard gives it: spaces and tabs around the date.
  static const std::regex shape(R"(^\s*(\d{1,2})[./-](\d{1,2})[./-](\d{4})\s*$)");
  std::match_results<std::string_view::const_iterator> parts;
  if (!std::regex_match(text.begin(), text.end(), parts, shape)) return {std::nullopt, kBirthDateShapeRefused};
  const int d = toInt(std::string_view(&*parts[1].first, static_cast<std::size_t>(parts[1].length())));
  const int m = toInt(std::string_view(&*parts[2].first, static_cast<std::size_t>(parts[2].length())));
  const int y = toInt(std::string_view(&*parts[3].first, static_cast<std::size_t>(parts[3].length())));

  const auto nowDay = std::chrono::floor<std::chrono::days>(now);
  const CivilDate today = civilOf(year_month_day{nowDay});
  const std::optional<year_month_day> date = realDate(y, m, d);
  // Tested before the age, so a future date is called invalid and not too young. The lower limit
  // compares years only: in 2025 all of 1905 is accepted, in line with earliestBirthDate.
  if (!date || std::chrono::sys_days{*date} > now || y < today.year - kOldestYears) {
    return {std::nullopt, kBirthDateInvalid};
  }
  if (ageOn(civilOf(*date), today) < kMinimumAge) return {std::nullopt, kBirthDateTooYoung};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
  return {std::string(buffer), ""};
}

FormattedEdit formatBirthDateEdit(std::string_view text, int caret) {
  const int length = characterCount(text);
  // The caret counts characters while the loop walks bytes, so it is limited to the text and then
  // converted.
  caret = std::clamp(caret, 0, length);
  const std::size_t caretByte = byteOfCharacter(text, caret);
  std::string digits;
  int digitsBeforeCaret = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') continue;
    if (i < caretByte) ++digitsBeforeCaret;
    // Digits past the eighth are dropped from the text but still counted before the caret; the
    // clamp below corrects for them.
    if (digits.size() < 8) digits += c;
  }
  FormattedEdit result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i == 2 || i == 4) result.text += '.';
    result.text += digits[i];
  }
  const int kept = static_cast<int>(digits.size());
  const int c = std::clamp(digitsBeforeCaret, 0, kept);
  // Adds the dots that now stand before the caret. Typing "12052010" with the caret at 8 gives
  // "12.05.2010" and caret 10; after exactly two digits it stays at 2, in front of the dot.
  result.caret = c + (c > 2 ? 1 : 0) + (c > 4 ? 1 : 0);
  return result;
}

CivilDate earliestBirthDate(CivilDate today) { return {today.year - kOldestYears, 1, 1}; }

// Splits on "." alone and trims nothing, so "1/2/2000" or a padded date, though valid on submit,
// opens the picker on the default.
CivilDate birthDatePickerStart(std::string_view text, CivilDate today) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const auto integer = [](std::string_view part) -> std::optional<int> {
    int value = 0;
    if (part.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be a number; "12a" is rejected, not read as 12.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
  };
  if (parts.size() == 3) {
    const auto d = integer(parts[0]);
    const auto m = integer(parts[1]);
    const auto y = integer(parts[2]);
    if (d && m && y) {
      if (const auto date = realDate(*y, *m, *d)) {
        const CivilDate typed = civilOf(*date);
        if (typed >= earliestBirthDate(today) && typed <= today) return typed;
      }
    }
  }
  // 29 February fifteen years back falls on 1 March, as a calendar adding years gives it.
  const year_month_day back{year{today.year - kMinimumAge}, month{static_cast<unsigned>(today.month)},
                            day{static_cast<unsigned>(today.day)}};
  // Counts days from the first of the month, so the conversion never starts from an impossible
  // date: 29 February 2024 becomes 1 February 2009 plus 28 days, which is 1 March.
  return civilOf(year_month_day{std::chrono::sys_days{back.year() / back.month() / day{1}} +
                                std::chrono::days{today.day - 1}});
}

std::string birthDateText(CivilDate date) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%d", date.day, date.month, date.year);
  return buffer;
}

}  // namespace quatrima::auth
