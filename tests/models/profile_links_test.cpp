/*
 * Pins down which texts count as a link to a user's profile and which name each one yields. Tables
 * of links go through parseProfileLink with a fixed pair of hosts, so both lists hold whatever the
 * build is configured with; one test then parses with the default hosts. The other tests cover the
 * name rule, the builder that makes the web link from a name, and the tidying and error texts for
 * a name typed to add a friend. The parser answers a bad link with nullopt, whereas the builder
 * throws.
 */
#include <gtest/gtest.h>

#include "app/build_config.h"
#include "app/models/profile_links.h"

namespace quatrima {
namespace {

const LinkHosts kHosts{"quatrima.example", "chat.quatrima.example"};

TEST(ParseProfileLink, AcceptsTheThreeFormsOnTheTwoHosts) {
  struct Case {
    const char* link;
    const char* username;
  };
  const Case cases[] = {
      {"quatrima://user/ayse_42", "ayse_42"},
      {"QUATRIMA://USER/Ayse.K", "Ayse.K"},
      {"quatrima://user/ayse/", "ayse"},
      {"https://quatrima.example/u/ayse", "ayse"},
      {"https://QUATRIMA.Example/u/ayse/", "ayse"},
      {"HTTPS://quatrima.example/u/ayse", "ayse"},
      {"https://chat.quatrima.example/u/ayse", "ayse"},
      {"https://quatrima.example:443/u/ayse", "ayse"},
      {"https://quatrima.example/u/ayse?ref=qr#top", "ayse"},
      {"https://quatrima.example/u/%61yse", "ayse"},
      {"/u/ayse", "ayse"},
      {"/u/ayse/", "ayse"},
      {"  \"quatrima://user/ayse\"  ", "ayse"},
      {" 'https://quatrima.example/u/ayse' ", "ayse"},
      {"\"/u/ayse\"", "ayse"},
      {"\t/u/abc\n", "abc"},
      {"/u/" "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(parseProfileLink(c.link, kHosts), c.username);
  }
}

// Many rows are one step away from an accepted link, so each shows which deviation must be enough
// to refuse it. An escaped slash (%2F) neither splits the path nor passes as part of a name.
TEST(ParseProfileLink, RejectsEverythingElse) {
  for (const char* link : {
           "",
           "ayse",
           "http://quatrima.example/u/ayse",          // web links only over https
           "https://evil.example/u/ayse",             // not one of the two hosts
           "https://quatrima.example.evil/u/ayse",
           "https://quatrima.example/u/ayse/extra",   // a third segment
           "https://quatrima.example/users/ayse",
           "https://quatrima.example/u/",
           "quatrima://join/ayse",
           "quatrima://user/ayse/extra",
           "quatrima://user",
           "quatrima:user/ayse",
           "https://ayse@quatrima.example/u/ayse",    // user information
           "https://@quatrima.example/u/ayse",
           "quatrima://x@user/ayse",
           "//quatrima.example/u/ayse",              // an authority without a scheme
           "u/ayse",                                 // relative path without the slash
           "/u/ay",                                  // two characters
           "/u/ay-se",                               // hyphen
           "/u/ayşe",
           "/u/abcdefghijklmnopqrstuvwxy",           // 25 characters
           "/u/a%2Fb",
           "/u/%zz",
           "\"/u/ayse'",                             // mismatched quotes
           "\"/u/ayse",
           "https://quatrima.example:abc/u/ayse",
           "mailto:ayse@quatrima.example",
       }) {
    SCOPED_TRACE(link);
    EXPECT_EQ(parseProfileLink(link, kHosts), std::nullopt);
  }
}

TEST(ParseProfileLink, ANulCharacterDoesNotCutTheLinkShort) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; a plain const char* would end at the NUL and turn the
  // first link into the valid /u/ayse.
  for (const std::string& link : {"/u/ayse\0/extra"s, "https://quatrima.example/u/ayse\0x"s,
                                  "quatrima://user/ayse\0"s, "https://quatrima.example\0/u/ayse"s}) {
    SCOPED_TRACE(testing::PrintToString(link));
    EXPECT_EQ(parseProfileLink(link, kHosts), std::nullopt);
  }
  // The query and the fragment never matter, whatever they hold.
  EXPECT_EQ(parseProfileLink("https://quatrima.example/u/ayse?x=\0"s, kHosts), "ayse");
}

TEST(ParseProfileLink, DefaultHostsComeFromTheBuildConfiguration) {
  const LinkHosts& hosts = defaultLinkHosts();
  EXPECT_EQ(hosts.webHost, build_config::kWebHost);
  // An empty host would make the search below look for just "://", which proves nothing, so the
  // test stops here first.
  ASSERT_FALSE(hosts.serverHost.empty());
  EXPECT_NE(std::string_view(build_config::kServerUrl).find("://" + hosts.serverHost),
            std::string_view::npos);
  EXPECT_EQ(parseProfileLink(profileLinkFor("ayse")), "ayse");
  EXPECT_EQ(parseProfileLink("https://" + hosts.serverHost + "/u/ayse"), "ayse");
}

TEST(ValidProfileUsername, FollowsTheNameRule) {
  for (const char* name : {"abc", "ABC", "a_b.c", "123", "abcdefghijklmnopqrstuvwx"}) {
    EXPECT_TRUE(validProfileUsername(name)) << name;
  }
  // "çok" has three letters but four bytes in UTF-8, so its length cannot be what refuses it; the
  // letter itself must be.
  for (const char* name : {"", "ab", "abcdefghijklmnopqrstuvwxy", "ab c", "çok", "ab-c", "ab@c"}) {
    EXPECT_FALSE(validProfileUsername(name)) << name;
  }
}

TEST(ProfileLinkFor, BuildsTheWebLinkOrRefusesAnInvalidName) {
  EXPECT_EQ(profileLinkFor("Ayse.K", "quatrima.example"), "https://quatrima.example/u/Ayse.K");
  // Catching by hand lets the text be compared too. FAIL() returns from the test, so the handler
  // sees only what the builder throws.
  try {
    profileLinkFor("a b", "quatrima.example");
    FAIL() << "an invalid name was accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Geçersiz kullanıcı adı.");
  }
}

TEST(FriendUsername, NormalisesAndExplainsWhatIsWrong) {
  EXPECT_EQ(normalizeFriendUsername("  @ayse "), "ayse");
  // Only one @ is removed. The one left over is not a name character, so the same input gets the
  // bad name message below.
  EXPECT_EQ(normalizeFriendUsername("@@ayse"), "@ayse");
  EXPECT_EQ(normalizeFriendUsername("ayse"), "ayse");

  const std::string badName =
      "Kullanıcı adı 3-24 karakter olmalı; harf, rakam, _ ve . kullanılabilir.";
  EXPECT_EQ(friendUsernameError("", "me"), badName);
  EXPECT_EQ(friendUsernameError("@@ayse", "me"), badName);
  // The typed name is normalised first and then compared without regard to case, so " @AYSE " is
  // still the user's own name.
  EXPECT_EQ(friendUsernameError(" @AYSE ", "ayse"), "Kendinizi arkadaş ekleyemezsiniz.");
  EXPECT_EQ(friendUsernameError("ayse", "mehmet"), std::nullopt);
  EXPECT_EQ(friendUsernameError("@ayse", ""), std::nullopt);
}

}  // namespace
}  // namespace quatrima
