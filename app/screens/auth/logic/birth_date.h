// The registration's birth date: the check made when the form is submitted (on the UTC
// calendar: a real date, not in the future, at most 120 years back, at least 15 years ago),
// the shape DD.MM.YYYY kept while typing, and where the calendar picker opens.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quatrima::auth {

inline constexpr const char* kBirthDateShapeRefused = "Doğum tarihini GG.AA.YYYY biçiminde girin.";
inline constexpr const char* kBirthDateInvalid = "Geçerli bir doğum tarihi girin.";
inline constexpr const char* kBirthDateTooYoung = "QUATRIMA’e 15 yaşını doldurmamış kişiler kayıt olamaz.";
inline constexpr int kMinimumAge = 15;
inline constexpr int kOldestYears = 120;

struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  bool operator==(const CivilDate&) const = default;
  auto operator<=>(const CivilDate&) const = default;
};

// Either the date as the server takes it ("YYYY-MM-DD") or the status text that refuses it.
struct BirthDateCheck {
  std::optional<std::string> date;
  std::string refusal;
};

// Day, month and four-digit year separated by ".", "/" or "-" (spaces around allowed), checked
// against `now` on the UTC calendar.
BirthDateCheck checkBirthDate(std::string_view text, std::chrono::system_clock::time_point now);

// The text and collapsed caret that replace an edit of the birth date input: the first eight
// ASCII digits with "." before the third and the fifth, the caret placed after as many digits
// as stood before it. `caret` and the answer count characters (code points).
struct FormattedEdit {
  std::string text;
  int caret = 0;
  bool operator==(const FormattedEdit&) const = default;
};
FormattedEdit formatBirthDateEdit(std::string_view text, int caret);

// The picker's range (1 January 120 years back .. today) and the date it opens on: the typed
// date when it is a real date in that range, else today's day and month 15 years earlier.
CivilDate earliestBirthDate(CivilDate today);
CivilDate birthDatePickerStart(std::string_view text, CivilDate today);
// "DD.MM.YYYY", as the picker writes the chosen date into the input.
std::string birthDateText(CivilDate date);

}  // namespace quatrima::auth
