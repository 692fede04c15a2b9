/*
 * Checks when continuesMessageGroup lets a message join the group of the one listed before it. The
 * first test varies author, time gap and local day through a table; the second starts from a pair
 * known to group and changes one property at a time. The fixed time zone matters because the day
 * boundary is the local one.
 */
#include <gtest/gtest.h>

#include "app/models/message_grouping.h"
#include "scoped_time_zone.h"

namespace quatrima {
namespace {

using namespace std::chrono;

class MessageGroupingTest : public ::testing::Test {
 protected:
  ScopedTimeZone zone_{"Europe/Istanbul"};  // UTC+3

  // Sets only the author and the creation time; the other fields keep their defaults, so they
  // cannot be what splits a group. A text ending in Z is read as UTC, one without an offset as
  // Istanbul time.
  static ChatMessage message(const char* userId, const char* createdAtText) {
    ChatMessage m;
    m.userId = userId;
    m.createdAt = *parseIso8601(createdAtText);
    return m;
  }
};

TEST_F(MessageGroupingTest, ContinuesOnlyTheSameAuthorWithinFiveMinutesOfTheSameDay) {
  struct Case {
    const char* what;
    ChatMessage previous;
    ChatMessage current;
    bool continues;
  };
  const ChatMessage base = message("u1", "2024-03-10T12:00:00");
  // Copies base and shifts it, so a case differs from base only in the gap and, if given, the
  // author. A negative gap puts the message before its predecessor.
  auto later = [&](DateTime::duration gap, const char* userId = "u1") {
    ChatMessage m = base;
    m.userId = userId;
    m.createdAt += gap;
    return m;
  };
  // The limit is inclusive: exactly five minutes still continues, one millisecond more does not.
  // Both midnight cases are three minutes apart, well inside the limit, so only the change of
  // local date can decide them.
  const Case cases[] = {
      {"same moment", base, later(seconds(0)), true},
      {"exactly five minutes", base, later(minutes(5)), true},
      {"five minutes and a millisecond", base, later(minutes(5) + milliseconds(1)), false},
      {"listed before", base, later(-seconds(1)), false},
      {"another author", base, later(seconds(10), "u2"), false},
      {"across local midnight", message("u1", "2024-03-10T23:58:00"),
       message("u1", "2024-03-11T00:01:00"), false},
      // 23:58 and 00:01 in UTC are 02:58 and 03:01 of one day in Istanbul.
      {"across UTC midnight only", message("u1", "2024-03-10T23:58:00Z"),
       message("u1", "2024-03-11T00:01:00Z"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(continuesMessageGroup(c.current, &c.previous), c.continues);
  }
}

TEST_F(MessageGroupingTest, RepliesPinsAndTimedMessagesStartAGroup) {
  const ChatMessage previous = message("u1", "2024-03-10T12:00:00");
  const ChatMessage plain = message("u1", "2024-03-10T12:01:00");
  // The plain pair has to group first; otherwise the refusals below would prove nothing about the
  // reply, pin or expiry.
  ASSERT_TRUE(continuesMessageGroup(plain, &previous));

  ChatMessage reply = plain;
  reply.replyTo = "m0";
  ChatMessage pinned = plain;
  pinned.pinned = true;
  ChatMessage timed = plain;
  timed.expiresAt = plain.createdAt + hours(1);
  // A pin splits the group from either side: a plain message does not continue a pinned one
  // either.
  ChatMessage pinnedPrevious = previous;
  pinnedPrevious.pinned = true;

  EXPECT_FALSE(continuesMessageGroup(reply, &previous));
  EXPECT_FALSE(continuesMessageGroup(pinned, &previous));
  EXPECT_FALSE(continuesMessageGroup(timed, &previous));
  EXPECT_FALSE(continuesMessageGroup(plain, &pinnedPrevious));
  // With no previous message there is nothing to continue, so a null pointer is a valid argument
  // and gives false.
  EXPECT_FALSE(continuesMessageGroup(plain, nullptr));
}

}  // namespace
}  // namespace quatrima
