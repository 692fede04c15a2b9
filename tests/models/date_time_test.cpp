/*
 * Checks parsing ISO 8601 texts into a point in time, writing it back as UTC, and splitting it
 * into local fields. Expected values are built with utc(), so they don't depend on the parser
 * under test. The fixture fixes the local time zone, which matters for texts without a zone and
 * for the local fields.
 */
#include <gtest/gtest.h>

#include "app/models/date_time.h"
#include "scoped_time_zone.h"

namespace quatrima {
namespace {

using namespace std::chrono;

DateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

// GoogleTest builds a fresh fixture for each test, so the zone is set anew before each body runs.
class DateTimeTest : public ::testing::Test {
 protected:
  // UTC+3 all year, so local texts have one known meaning.
  ScopedTimeZone zone_{"Europe/Istanbul"};
};

TEST_F(DateTimeTest, ParsesTheServerForms) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  const DateTime base = utc(2024, 3, 5, 10, 20, 30);
  // An offset is taken away to reach UTC: 13:20:30+03:00 is 10:20:30Z. Parts left out count as
  // zero, so "10:20Z" lies 30 seconds before base. A date alone is local midnight, which in
  // Istanbul is 21:00 UTC the day before. The tenth fraction digit is dropped.
  const Case cases[] = {
      {"2024-03-05T10:20:30Z", base},
      {"2024-03-05T10:20:30.000Z", base},
      {"2024-03-05 10:20:30Z", base},
      {"2024-03-05T10:20:30 Z", base},
      {"2024-03-05T13:20:30+03:00", base},
      {"2024-03-05T13:20:30+0300", base},
      {"2024-03-05T13:20:30+03", base},
      {"2024-03-05T07:20:30-03:00", base},
      {"20240305T102030Z", base},
      {"2024-03-05T10:20:30.123456Z", base + microseconds(123456)},
      {"2024-03-05T10:20:30,5Z", base + milliseconds(500)},
      {"2024-03-05T10:20:30.1234567891Z", base + nanoseconds(123456789)},
      {"2024-03-05T10:20Z", base - seconds(30)},
      {"2024-03-05T10Z", base - minutes(20) - seconds(30)},
      // Without a zone the text is local time (Istanbul, UTC+3).
      {"2024-03-05T13:20:30", base},
      {"2024-03-05", utc(2024, 3, 4, 21)},
      {"+2024-03-05T10:20:30Z", base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseIso8601(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST_F(DateTimeTest, RejectsWhatIsNoDateTime) {
  // Includes texts of the right shape with impossible values, such as 30 February, and well-formed
  // dates refused for their year alone, 1500 and 9999. A blank is allowed before Z but not at the
  // end.
  for (const char* text :
       {"", "abc", "2024", "2024-3-5", "2024-13-01", "2024-02-30", "2023-02-29T00:00:00Z",
        "2024-01-01T24:00:00Z", "2024-01-01T10:60Z", "2024-01-01T10:00:00.Z", "2024-01-01Z",
        "2024-01-01T10:00:00+3", "2024-01-01T10:00:00+25:00", "2024-01-01T10:00:00 ",
        " 2024-01-01", "2024-03-05t10:20:30Z", "1500-01-01T00:00:00Z", "9999-01-01T00:00:00Z",
        "2024-01-01T10:0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseIso8601(text));
  }
}

TEST_F(DateTimeTest, FormatsUtcWithMillisecondsAndMicrosecondsWhenPresent) {
  const DateTime base = utc(2024, 3, 5, 10, 20, 30);
  EXPECT_EQ(formatIso8601Utc(base), "2024-03-05T10:20:30.000Z");
  EXPECT_EQ(formatIso8601Utc(base + milliseconds(7)), "2024-03-05T10:20:30.007Z");
  EXPECT_EQ(formatIso8601Utc(base + microseconds(7001)), "2024-03-05T10:20:30.007001Z");
  // Half a second before 1970 is a negative count, so the fraction has to be taken from the second
  // below, giving 59.500.
  EXPECT_EQ(formatIso8601Utc(utc(1969, 12, 31, 23, 59, 59) + milliseconds(500)),
            "1969-12-31T23:59:59.500Z");
  const DateTime odd = base + microseconds(123457);
  EXPECT_EQ(parseIso8601(formatIso8601Utc(odd)), odd);
}

// Times before 1970 tell rounding down from cutting toward zero. 23:59:59.9999995 lies half a
// microsecond before the epoch; rounding down gives .999999, while cutting toward zero would give
// 1970-01-01T00:00:00.
TEST_F(DateTimeTest, DropsDigitsBelowAMicrosecondTowardThePast) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"1969-12-31T23:59:59.9999995Z", "1969-12-31T23:59:59.999999Z"},
      {"1969-12-31T23:59:59.0000001Z", "1969-12-31T23:59:59.000Z"},
      {"1900-06-01T12:00:00.1234567Z", "1900-06-01T12:00:00.123456Z"},
      {"2024-03-05T10:20:30.1234567Z", "2024-03-05T10:20:30.123456Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseIso8601(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(formatIso8601Utc(*parsed), c.written);
    EXPECT_EQ(parseIso8601(c.written), floor<microseconds>(*parsed));
  }
}

TEST_F(DateTimeTest, LocalFieldsFollowTheTimeZone) {
  const LocalDateTime local = toLocalDateTime(utc(2024, 3, 5, 22, 30, 15));
  EXPECT_EQ(local.year, 2024);
  EXPECT_EQ(local.month, 3);
  EXPECT_EQ(local.day, 6);  // 01:30 the next morning in Istanbul
  EXPECT_EQ(local.hour, 1);
  EXPECT_EQ(local.minute, 30);
  EXPECT_EQ(local.second, 15);
  EXPECT_EQ(local.date() - toLocalDateTime(utc(2024, 3, 5, 12)).date(), days(1));
}

}  // namespace
}  // namespace quatrima
