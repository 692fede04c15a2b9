// The birth date's rules: the check on the UTC calendar at a fixed instant, the typing shape
// and its caret, and where the picker opens.
#include <gtest/gtest.h>

#include "app/screens/auth/logic/birth_date.h"

namespace quatrima::auth {
namespace {

using namespace std::chrono;

// 15 June 2026, 10:00 UTC.
const system_clock::time_point kNow = sys_days{year{2026} / June / 15} + hours{10};

TEST(BirthDate, CheckOnTheUtcCalendar) {
  struct Case {
    const char* typed;
    const char* date;     // what is sent, or nullptr
    const char* refusal;  // the status text otherwise
  };
  const Case cases[] = {
      {"1/2/2000", "2000-02-01", ""},
      {"01-02-2000", "2000-02-01", ""},
      {" 05.03.2009 ", "2009-03-05", ""},
      {"29.02.2000", "2000-02-29", ""},
      {"1.2.00", nullptr, kBirthDateShapeRefused},
      {"01.02.2000x", nullptr, kBirthDateShapeRefused},
      {"", nullptr, kBirthDateShapeRefused},
      {"31.02.2000", nullptr, kBirthDateInvalid},
      {"29.02.2001", nullptr, kBirthDateInvalid},
      {"01.13.2000", nullptr, kBirthDateInvalid},
      {"00.01.2000", nullptr, kBirthDateInvalid},
      // 120 years back is the oldest year taken.
      {"31.12.1905", nullptr, kBirthDateInvalid},
      {"01.01.1906", "1906-01-01", ""},
      // Exactly fifteen years ago today, and one day later.
      {"15.06.2011", "2011-06-15", ""},
      {"16.06.2011", nullptr, kBirthDateTooYoung},
      // Today passed midnight UTC: a real date, but too young; tomorrow lies ahead.
      {"15.06.2026", nullptr, kBirthDateTooYoung},
      {"16.06.2026", nullptr, kBirthDateInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const BirthDateCheck check = checkBirthDate(c.typed, kNow);
    if (c.date) {
      EXPECT_EQ(check.date, std::optional<std::string>(c.date));
    } else {
      EXPECT_EQ(check.date, std::nullopt);
      EXPECT_EQ(check.refusal, c.refusal);
    }
  }
}

TEST(BirthDate, AgeCountsOnTheUtcDayNotTheLocalOne) {
  // 14 June 2026 23:30 UTC: 16.06.2011 is still one day short of fifteen in UTC, and so is
  // 15.06.2011 until midnight UTC.
  const auto lateEvening = sys_days{year{2026} / June / 14} + hours{23} + minutes{30};
  EXPECT_EQ(checkBirthDate("14.06.2011", lateEvening).date, std::optional<std::string>("2011-06-14"));
  EXPECT_EQ(checkBirthDate("15.06.2011", lateEvening).refusal, kBirthDateTooYoung);
}

TEST(BirthDate, TypingKeepsTheShapeAndPlacesTheCaretByDigits) {
  struct Case {
    const char* text;  // the input after the edit
    int caret;         // the caret after the edit
    FormattedEdit expected;
  };
  const Case cases[] = {
      // Typing 0, 5, 0, 3, 2, 0, 0, 9 one after another, the caret at the end each time.
      {"0", 1, {"0", 1}},
      {"05", 2, {"05", 2}},
      {"050", 3, {"05.0", 4}},
      {"05.03", 5, {"05.03", 5}},
      {"05.032", 6, {"05.03.2", 7}},
      {"05.03.20", 8, {"05.03.20", 8}},
      {"05.03.200", 9, {"05.03.200", 9}},
      {"05.03.2009", 10, {"05.03.2009", 10}},
      // A ninth digit is dropped.
      {"05.03.20091", 11, {"05.03.2009", 10}},
      // Pasted words keep only their digits.
      {"5 March 2009", 12, {"52.00.9", 7}},
      // Backspace right after either ".": the text stays, the caret stands before the ".".
      {"0503.2009", 2, {"05.03.2009", 2}},
      {"05.032009", 5, {"05.03.2009", 5}},
      // A digit typed in the middle.
      {"015.03.2009", 2, {"01.50.3200", 2}},
      // Non-ASCII characters count as one character each for the caret.
      {"ğ0ş5", 4, {"05", 2}},
      // A caret outside the text is held to it.
      {"12", 9, {"12", 2}},
      {"12", -3, {"12", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
    EXPECT_EQ(formatBirthDateEdit(c.text, c.caret), c.expected);
  }
}

TEST(BirthDate, PickerOpensOnTheTypedDateOrFifteenYearsBack) {
  const CivilDate today{2026, 6, 15};
  const CivilDate fifteenBack{2011, 6, 15};
  EXPECT_EQ(earliestBirthDate(today), (CivilDate{1906, 1, 1}));
  struct Case {
    const char* typed;
    CivilDate start;
  };
  const Case cases[] = {
      {"", fifteenBack},
      {"31.02.2000", fifteenBack},
      {"01.02.2000", {2000, 2, 1}},
      {"1.2.2000", {2000, 2, 1}},
      {"01.02", fifteenBack},
      {"01.02.2000.", fifteenBack},
      {"aa.02.2000", fifteenBack},
      {"31.12.1905", fifteenBack},
      {"01.01.1906", {1906, 1, 1}},
      {"16.06.2026", fifteenBack},
      {"15.06.2026", today},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(birthDatePickerStart(c.typed, today), c.start);
  }
  // The 29th of February fifteen years back does not exist: the day after.
  EXPECT_EQ(birthDatePickerStart("", {2024, 2, 29}), (CivilDate{2009, 3, 1}));
  EXPECT_EQ(birthDateText({2009, 3, 5}), "05.03.2009");
}

}  // namespace
}  // namespace quatrima::auth
