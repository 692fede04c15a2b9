/*
 * Checks the functions that shape diagnostic data before it is stored or shown, by feeding them
 * fixed values and comparing results, with no service or scheduler involved. Redaction works on
 * two levels: redactDetails() judges JSON values by their key, redactFreeText() searches inside
 * plain strings, and redactLogText() needs both for whole log texts. The remaining tests pin down
 * the event's JSON text, the UTC and local time formats, the choice of log folder and the kernel
 * name.
 */
#include <gtest/gtest.h>

#include "app/services/diagnostics/diagnostic_event.h"
#include "app/services/diagnostics/log_folder.h"
#include "app/services/diagnostics/redaction.h"
#include "tests/diagnostics/diagnostics_test_support.h"

namespace quatrima::diagnostics {
namespace {

using nlohmann::json;
using test::localTime;

// The key alone decides, whatever the value: the number under "tokenCount" turns into the marker
// string because its key contains "token". Objects and lists under harmless keys are searched
// further down.
TEST(Redaction, NestedMapsAndListsAreRedactedByKey) {
  const json details = {{"sessionId", "abc"},
                        {"info", {{"userToken", "t-1"}, {"n", 1}}},
                        {"list", json::array({{{"Authorization", "Bearer x"}}})},
                        {"tokenCount", 3},
                        {"roomId", "ROOM1"}};
  const json expected = {{"sessionId", "[REDACTED]"},
                         {"info", {{"userToken", "[REDACTED]"}, {"n", 1}}},
                         {"list", json::array({{{"Authorization", "[REDACTED]"}}})},
                         {"tokenCount", "[REDACTED]"},
                         {"roomId", "ROOM1"}};
  EXPECT_EQ(redactDetails(details), expected);
}

TEST(Redaction, EveryListedWordInAnyCaseMarksAKey) {
  for (const char* key : {"password", "NewParola", "accessTOKEN", "clientSecret", "SESSION", "authorization",
                          "messageContent", "MessageBody"}) {
    EXPECT_TRUE(isSensitiveKey(key)) << key;
  }
  // Near misses: "message", "content" and "body" count only in combinations such as
  // "messageContent", while "author" and "sessio" are just the beginnings of listed words.
  for (const char* key : {"roomId", "message", "content", "body", "author", "sessio"}) {
    EXPECT_FALSE(isSensitiveKey(key)) << key;
  }
}

// One marker replaces the whole list, so not even its length shows. A list within a list under a
// harmless key comes back unchanged.
TEST(Redaction, ListUnderASensitiveKeyIsReplacedWhole) {
  const json details = {{"tokens", json::array({"a", "b"})}, {"items", json::array({json::array({1, 2})})}};
  EXPECT_EQ(redactDetails(details), (json{{"tokens", "[REDACTED]"}, {"items", json::array({json::array({1, 2})})}}));
}

TEST(Redaction, FreeTextLosesSecretsAndKeepsOrdinaryWords) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The rows vary where a secret ends: at a space, comma, ampersand, closing quote, "@" or "#". A
  // quoted value may contain spaces. A query with a ticket is replaced whole, while one with only
  // a size stays. A turn address loses its credentials only if it has an "@". Text already
  // redacted must come out the same, so a second pass does no harm.
  const Case cases[] = {
      {"password=hunter2 sonra", "password=[REDACTED] sonra"},
      {"Parola: gizli123, tekrar", "Parola: [REDACTED], tekrar"},
      {"sessionToken=abc.def&x=1", "sessionToken=[REDACTED]&x=1"},
      {"Authorization: Bearer eyJ.abc", "Authorization: Bearer [REDACTED]"},
      {"{\"apiKey\":\"sk_1\",\"n\":2}", "{\"apiKey\":\"[REDACTED]\",\"n\":2}"},
      {"credential = 'turn pass'", "credential = '[REDACTED]'"},
      {"wss://alice:pw@chat.example/ws", "wss://[REDACTED]@chat.example/ws"},
      {"https://files.example/f/1?ticket=T1&size=2#top", "https://files.example/f/1?[REDACTED]#top"},
      {"https://files.example/f/1?size=2", "https://files.example/f/1?size=2"},
      {"key: abc", "key: [REDACTED]"},
      {"ICE turn:alice:pw9@relay.example:3478 hazır", "ICE turn:[REDACTED]@relay.example:3478 hazır"},
      {"turn:relay.example:3478?transport=udp", "turn:relay.example:3478?transport=udp"},
      // Ordinary text, a keyboard shortcut and a room id are kept.
      {"Mikrofon testi başlatıldı.", "Mikrofon testi başlatıldı."},
      {"hotkey=F8 roomId=42", "hotkey=F8 roomId=42"},
      {"password=[REDACTED]", "password=[REDACTED]"},
      {"token", "token"},
  };
  // All rows share this line, so the input text is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(diagnostics::redactFreeText(c.text), c.expected) << c.text;
}

TEST(Redaction, LogTextStaysOneObjectPerLine) {
  const std::string text = "{\"message\":\"x\"}\n{\"message\":\"token=abc\",\"details\":{\"password\":\"p\"}}\nbroken {\n";
  // The second line needs both kinds of redaction, one inside its message and one by key. The
  // third is not JSON and gets wrapped in an object, so each output line can still be parsed.
  EXPECT_EQ(diagnostics::redactLogText(text, false),
            "{\"message\":\"x\"}\n"
            "{\"message\":\"token=[REDACTED]\",\"details\":{\"password\":\"[REDACTED]\"}}\n"
            "{\"unreadableLine\":\"broken {\"}\n");
  // A cut first line is dropped; a whole document over several lines keeps its shape.
  EXPECT_EQ(diagnostics::redactLogText("ssage\":\"x\"}\n{\"a\":1}\n", true), "{\"a\":1}\n");
  // The input has no final newline, but the result gets one.
  EXPECT_EQ(diagnostics::redactLogText("{\n  \"error\": \"pwd=1\"\n}", false), "{\n  \"error\": \"pwd=[REDACTED]\"\n}\n");
}

TEST(Redaction, NullDetailsBecomeEmpty) {
  EXPECT_EQ(redactDetails(nullptr), json::object());
}

// Comparing the dumped text also checks key order, which a comparison of parsed objects could
// miss.
TEST(DiagnosticEventJson, KeysInOrderAndNoDetailsKeyWhenEmpty) {
  const WallTime time = WallTime(std::chrono::milliseconds(1'772'617'103'007));  // 2026-03-04T09:38:23.007Z
  DiagnosticEvent event{time, "info", "connection", "Sunucu bağlantısı kuruldu.", json::object()};
  EXPECT_EQ(event.toJson().dump(),
            R"({"time":"2026-03-04T09:38:23.007Z","level":"info","category":"connection","message":"Sunucu bağlantısı kuruldu."})");
  event.details = {{"roomId", "R"}};
  EXPECT_EQ(event.toJson().dump(),
            R"({"time":"2026-03-04T09:38:23.007Z","level":"info","category":"connection","message":"Sunucu bağlantısı kuruldu.","details":{"roomId":"R"}})");
}

// 7042 microseconds are 7 ms and 42 µs, giving ".007042". 999 ns is less than one microsecond and
// is cut off, not rounded up, so the short form with three digits remains.
TEST(DiagnosticEventJson, MicrosecondsAppearOnlyWhenNotZero) {
  const WallTime base = WallTime(std::chrono::seconds(1'772'617'103));
  EXPECT_EQ(utcIsoTime(base), "2026-03-04T09:38:23.000Z");
  EXPECT_EQ(utcIsoTime(base + std::chrono::microseconds(7'042)), "2026-03-04T09:38:23.007042Z");
  EXPECT_EQ(utcIsoTime(base + std::chrono::nanoseconds(999)), "2026-03-04T09:38:23.000Z");
}

// localTime() reads its parts in the machine's zone and the stamp is written in that zone, so the
// expected text holds wherever the test runs.
TEST(FileStamp, LocalTimeWithPaddedParts) {
  EXPECT_EQ(fileStamp(localTime(2026, 3, 4, 9, 5, 3, 7)), "20260304-090503-007");
  EXPECT_EQ(fileStamp(localTime(2025, 12, 31, 23, 59, 59, 999)), "20251231-235959-999");
}

TEST(DiagnosticsFolder, EnvironmentRules) {
  struct Case {
    // An empty optional means the variable is unset, which is distinct from set but blank. Both
    // lead to the next choice: state home, then home with .local/state, then the scratch folder.
    std::optional<std::string> xdgStateHome;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {"/state", "/home/u", "/state/QUATRIMA/diagnostics"},
      {" /state ", "/home/u", " /state /QUATRIMA/diagnostics"},  // used untrimmed
      {"   ", "/home/u", "/home/u/.local/state/QUATRIMA/diagnostics"},
      {std::nullopt, "/home/u", "/home/u/.local/state/QUATRIMA/diagnostics"},
      {std::nullopt, " ", "/scratch/QUATRIMA/diagnostics"},
      {"", std::nullopt, "/scratch/QUATRIMA/diagnostics"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagnosticsFolder({c.xdgStateHome, c.home, "/scratch"}).string(), c.expected)
        << c.xdgStateHome.value_or("<unset>") << " / " << c.home.value_or("<unset>");
  }
}

TEST(OperatingSystemVersion, NamesTheKernel) {
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(operatingSystemVersion().rfind("Linux ", 0), 0u);
}

}  // namespace
}  // namespace quatrima::diagnostics
