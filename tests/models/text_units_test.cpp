#include <clocale>

#include <gtest/gtest.h>

#include "app/models/ascii_case.h"
#include "app/models/text_units.h"

namespace quatrima {
namespace {

TEST(Utf16Length, CountsCodeUnitsNotBytes) {
  struct Case {
    const char* text;
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"çğış", 4},            // two UTF-8 bytes each, one unit each
      {"€", 1},               // three bytes, one unit
      {"😀", 2},              // four bytes, a surrogate pair
      {"a😀b", 4},
      {"👍🏽", 4},             // emoji with a skin-tone modifier: two pairs
      {"a\xFF" "b", 3},       // a stray byte counts as one replacement character
      {"\xE2\x82", 2},        // a cut-off sequence: one per byte
      {"\xC0\xAF", 2},        // an overlong form is not a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16Length(c.text), c.units);
  }
}

TEST(Utf16Prefix, CutsOnCharacterBoundaries) {
  EXPECT_EQ(utf16Prefix("abcdef", 3), "abc");
  EXPECT_EQ(utf16Prefix("abc", 10), "abc");
  EXPECT_EQ(utf16Prefix("çok", 2), "ço");
  // The emoji would need units 2 and 3 of a limit of 2: it is left out rather than split.
  EXPECT_EQ(utf16Prefix("a😀b", 2), "a");
  EXPECT_EQ(utf16Prefix("a😀b", 3), "a😀");
  EXPECT_EQ(utf16Prefix("😀", 0), "");
}

TEST(TrimWhitespace, RemovesUnicodeSpaceOnBothEnds) {
  EXPECT_EQ(trimWhitespace("  \t\n abc \r\n"), "abc");
  EXPECT_EQ(trimWhitespace("\u00A0\u3000\uFEFFabc def\u2009"), "abc def");
  EXPECT_EQ(trimWhitespace("\u00A0"), "");
  EXPECT_EQ(trimWhitespace("ç"), "ç");
  EXPECT_TRUE(isBlank(" \u2003 "));
  EXPECT_FALSE(isBlank(" x "));
}

TEST(AsciiCase, IgnoresTheLocaleAndNonAsciiLetters) {
  // Under a Turkish locale a locale-aware upper case turns "i" into "İ"; identifiers must not.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "tr_TR.UTF-8");
  EXPECT_EQ(asciiUpper("abc1xyz-i"), "ABC1XYZ-I");
  EXPECT_EQ(asciiLower("LINUX İ"), "linux İ");
  EXPECT_TRUE(equalsIgnoreAsciiCase("Quatrima.Example", "quatrima.example"));
  EXPECT_FALSE(equalsIgnoreAsciiCase("ı", "i"));
  EXPECT_FALSE(equalsIgnoreAsciiCase("abc", "abcd"));
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace quatrima
