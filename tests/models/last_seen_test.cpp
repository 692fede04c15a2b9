/*
 * Checks the Turkish last-seen text that formatQuatrimaLastSeen builds from a moment, a visibility
 * flag and a given clock. The fixture holds the local time zone fixed while a test runs, because
 * the day words and printed dates follow the local calendar. Every call passes its own "now", so
 * results do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include "app/models/profile_links.h"
#include "scoped_time_zone.h"

namespace quatrima {
namespace {

using namespace std::chrono;

class LastSeenTest : public ::testing::Test {
 protected:
  ScopedTimeZone zone_{"Europe/Istanbul"};  // UTC+3, no clock changes

  // A text without an offset is read in the fixture's zone, so 12:00 here is 09:00 UTC. The text
  // must parse, as the result is dereferenced at once.
  static DateTime local(const char* text) { return *parseIso8601(text); }
};

TEST_F(LastSeenTest, WordsTheAgeOnAFixedClock) {
  const DateTime noon = local("2024-03-10T12:00:00");
  const DateTime justAfterMidnight = local("2024-03-10T01:00:00");
  struct Case {
    const char* what;
    DateTime lastSeen;
    DateTime now;
    const char* text;
  };
  // The cases sit on both sides of each change of wording. Today and yesterday go by local date,
  // not by age: 90 minutes before 01:00 is already "dün". Months are whole blocks of 30 days, so
  // 59 days give 1 and 364 days give 12. From 365 days the date is printed; 29 February 2024 lies
  // between, hence 11 March 2023.
  const Case cases[] = {
      {"89 seconds", noon - seconds(89), noon, "Son çevrimiçi: az önce"},
      {"in the future", noon + minutes(5), noon, "Son çevrimiçi: az önce"},
      {"90 seconds", noon - seconds(90), noon, "Son çevrimiçi: 1 dk önce"},
      {"59:59", noon - minutes(59) - seconds(59), noon, "Son çevrimiçi: 59 dk önce"},
      {"one hour, same day", noon - hours(1), noon, "Son çevrimiçi: bugün 11:00"},
      {"early today", local("2024-03-10T00:05:00"), noon, "Son çevrimiçi: bugün 00:05"},
      {"before midnight, 90 minutes ago", local("2024-03-09T23:30:00"), justAfterMidnight,
       "Son çevrimiçi: dün 23:30"},
      {"yesterday morning", local("2024-03-09T08:07:00"), noon, "Son çevrimiçi: dün 08:07"},
      {"2 days", noon - days(2), noon, "Son çevrimiçi: 2 gün önce"},
      {"29 days", noon - days(29), noon, "Son çevrimiçi: 29 gün önce"},
      {"30 days", noon - days(30), noon, "Son çevrimiçi: 1 ay önce"},
      {"59 days", noon - days(59), noon, "Son çevrimiçi: 1 ay önce"},
      {"364 days", noon - days(364), noon, "Son çevrimiçi: 12 ay önce"},
      {"365 days", noon - days(365), noon, "Son çevrimiçi: 11.03.2023 12:00"},
      {"years", local("2021-01-02T03:04:00"), noon, "Son çevrimiçi: 02.01.2021 03:04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(formatQuatrimaLastSeen(c.lastSeen, true, c.now), c.text);
  }
}

// A false flag gives an empty text at any age, whether the age would be worded as "az önce" or as
// a full date.
TEST_F(LastSeenTest, EmptyWhenHiddenOrUnknown) {
  const DateTime noon = local("2024-03-10T12:00:00");
  EXPECT_EQ(formatQuatrimaLastSeen(noon - seconds(10), false, noon), "");
  EXPECT_EQ(formatQuatrimaLastSeen(noon - days(400), false, noon), "");
  EXPECT_EQ(formatQuatrimaLastSeen(std::nullopt, true, noon), "");
}

}  // namespace
}  // namespace quatrima
