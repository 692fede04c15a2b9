// The shared game-server text: what is accepted as a share, what it reads as, and that the
// longest share survives its own text form.
#include <gtest/gtest.h>

#include "app/models/game_server_share.h"
#include "app/models/text_units.h"

namespace quatrima {
namespace {

using nlohmann::json;

// A share that meets every rule. Tests change one field of it at a time, so a refusal can be
// traced to that field.
json shareJson() { return {{"game", "cs2"}, {"name", "Akşam maçı"}, {"host", "10.0.0.5"}, {"port", 27015}, {"password", ""}}; }

// Replaces the value under an existing key or adds a new one; the other fields stay valid.
json with(const char* key, json value) {
  json share = shareJson();
  share[key] = std::move(value);
  return share;
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(GameServerShareJson, KeepsTheTrimmedNameAndTheLowerCaseHost) {
  const auto share = GameServerShare::fromJson(with("host", "CS.Example.ORG"));
  ASSERT_TRUE(share.has_value());
  const auto padded = GameServerShare::fromJson(with("name", "  Akşam maçı \u00a0"));
  ASSERT_TRUE(padded.has_value());
  EXPECT_EQ(padded->name(), "Akşam maçı");
  EXPECT_EQ(share->host(), "cs.example.org");
  EXPECT_EQ(share->address(), "cs.example.org:27015");
  EXPECT_EQ(share->preview(), "🎮 Akşam maçı · cs.example.org:27015");
  EXPECT_FALSE(share->hasPassword());
  const auto locked = GameServerShare::fromJson(with("password", "gizli_1.@!$&*+=~-"));
  ASSERT_TRUE(locked.has_value());
  EXPECT_EQ(locked->preview(), "🎮 Akşam maçı · 10.0.0.5:27015 · Şifreli");
  // The password follows the address as a further path part, with its punctuation written as it is
  // and not percent-encoded.
  EXPECT_EQ(locked->steamConnectUrl(), "steam://connect/10.0.0.5:27015/gizli_1.@!$&*+=~-");
  EXPECT_EQ(share->steamConnectUrl(), "steam://connect/cs.example.org:27015");
  // A missing or null password is no password.
  json missing = shareJson();
  missing.erase("password");
  EXPECT_EQ(GameServerShare::fromJson(missing)->password(), "");
  EXPECT_EQ(GameServerShare::fromJson(with("password", nullptr))->password(), "");
}

TEST(GameServerShareJson, RefusesEveryBrokenRule) {
  json noGame = shareJson();
  noGame.erase("game");
  // Lengths of names count UTF-16 units, not characters or bytes: an emoji takes two, so 41 of
  // them make 82 and pass the limit of 80, while 40 fit exactly. The port has to be a JSON
  // integer; 27015.0 is refused although its value is in range.
  const struct {
    const char* what;
    json value;
  } cases[] = {
      {"not an object", json::array({shareJson()})},
      {"no game", noGame},
      {"another game", with("game", "csgo")},
      {"a name of 81 characters", with("name", std::string(81, 'n'))},
      {"a name of 41 emoji (82 units)", with("name", repeated("🎮", 41))},
      {"a name of blanks only", with("name", "   ")},
      {"a name with a tab", with("name", "a\tb")},
      {"a name that is no text", with("name", 5)},
      {"an empty host", with("host", "")},
      {"a host with two dots in a row", with("host", "a..b")},
      {"a host beginning with a hyphen", with("host", "-a.b")},
      {"a host ending with a dot", with("host", "a.b.")},
      {"a host with an underscore", with("host", "a_b.org")},
      {"a host of 254 characters", with("host", std::string(254, 'h'))},
      {"a non-ASCII host", with("host", "şunucu.org")},
      {"port 0", with("port", 0)},
      {"port 65536", with("port", 65536)},
      {"a negative port", with("port", -27015)},
      {"a port written as a text", with("port", "27015")},
      {"a port written as a real number", with("port", 27015.0)},
      {"a password with a blank", with("password", "a b")},
      {"a password with #", with("password", "a#b")},
      {"a password with %", with("password", "a%b")},
      {"a password with a quote", with("password", "a\"b")},
      {"a password with a semicolon", with("password", "a;b")},
      {"a password of 129 characters", with("password", std::string(129, 'p'))},
      {"a password that is no text", with("password", 1234)},
  };
  for (const auto& item : cases) EXPECT_FALSE(GameServerShare::fromJson(item.value).has_value()) << item.what;
  // The limits themselves are accepted.
  EXPECT_TRUE(GameServerShare::fromJson(with("name", repeated("🎮", 40))).has_value());
  // These 253 letters hold no dot, so the limit applies to the whole host and not to the parts
  // between dots.
  EXPECT_TRUE(GameServerShare::fromJson(with("host", std::string(253, 'h'))).has_value());
  EXPECT_TRUE(GameServerShare::fromJson(with("port", 65535)).has_value());
  EXPECT_TRUE(GameServerShare::fromJson(with("password", std::string(128, 'p'))).has_value());
}

TEST(GameServerShareText, AcceptsOnlyThePrefixedFormUpTo1200Units) {
  const std::string body = shareJson().dump();
  const std::string prefix(GameServerShare::kTextPrefix);
  // JSON may carry white space between tokens; the limit counts the whole text in UTF-16 units.
  const auto padTo = [&](const std::string& base, std::size_t units) {
    // Takes off the closing brace, adds blanks and puts the brace back, which gives exactly the
    // wanted number of units because a blank counts as one. The base has to end in "}" and be no
    // longer than units, or the unsigned subtraction wraps round.
    return base.substr(0, base.size() - 1) + std::string(units - utf16Length(base), ' ') + "}";
  };
  // Each emoji is 4 bytes in UTF-8 but 2 units in UTF-16, so 40 of them make the text 80 bytes
  // longer than its unit count: 1200 units, 1280 bytes.
  const std::string emojiBody = prefix + with("name", repeated("🎮", 40)).dump();
  const struct {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"the compact form", prefix + body, true},
      {"1200 units", padTo(prefix + body, 1200), true},
      {"1201 units of valid JSON", padTo(prefix + body, 1201), false},
      {"1200 units whose emoji make it 1280 bytes", padTo(emojiBody, 1200), true},
      {"another version", "QUATRIMA-SERVER:2:" + body, false},
      {"the prefix in lower case", "quatrima-server:1:" + body, false},
      {"text before the prefix", " " + prefix + body, false},
      {"the prefix alone", prefix, false},
      {"malformed JSON", prefix + body.substr(0, body.size() - 1), false},
      {"JSON that is no share", prefix + "[1,2]", false},
      {"a share that breaks a rule", prefix + with("port", 0).dump(), false},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(GameServerShare::parse(item.text).has_value(), item.accepted) << item.what;
  }
  EXPECT_EQ(utf16Length(padTo(emojiBody, 1200)), 1200u);
}

TEST(GameServerShareText, TheLongestShareRoundTrips) {
  // Every character of the name needs escaping in JSON, and every other field is at its limit.
  json longest = {{"game", "cs2"},
                  {"name", std::string(80, '"')},
                  {"host", std::string(253, 'h')},
                  {"port", 65535},
                  {"password", std::string(128, '~')}};
  const auto share = GameServerShare::fromJson(longest);
  ASSERT_TRUE(share.has_value());
  const std::string text = share->encode();
  // The prefix takes 18 units, the name 160 because each quote is written as two characters, the
  // host 253, the port 5 and the password 128. Keys, quotes, the game and punctuation add 56,
  // which makes 620, well below the limit of 1200.
  EXPECT_EQ(utf16Length(text), 620u);
  EXPECT_EQ(GameServerShare::parse(text), share);

  const auto local = GameServerShare::fromJson(with("password", "x1"));
  // Pins the exact text: compact JSON, the keys in this order and not sorted, and letters such as
  // "ş" written unescaped.
  EXPECT_EQ(local->encode(),
            "QUATRIMA-SERVER:1:{\"game\":\"cs2\",\"name\":\"Akşam maçı\",\"host\":\"10.0.0.5\",\"port\":27015,"
            "\"password\":\"x1\"}");
  EXPECT_EQ(GameServerShare::parse(local->encode()), local);
}

TEST(GameServerShareConsole, ReadsConnectLines) {
  // An address of nullopt means the whole line is refused, even when its connect part alone would
  // do, as with "a#b" or "say hi". An accepted password may be bare or quoted, and the quotes
  // aren't part of it. The connect part takes 22 characters, so 279 blanks make 301.
  const struct {
    std::string line;
    std::optional<std::string> address;
    std::string password;
  } cases[] = {
      {"connect 10.0.0.5:27015", "10.0.0.5:27015", ""},
      {"  CONNECT  Play.Example.ORG:27016 ; PASSWORD \"sır_1\";  ", std::nullopt, ""},  // "ı" is no allowed character
      {"  CONNECT  Play.Example.ORG:27016 ; PASSWORD \"gizli_1\";  ", "play.example.org:27016", "gizli_1"},
      {"connect 10.0.0.5:27015;password abc", "10.0.0.5:27015", "abc"},
      {"connect 10.0.0.5:27015; password \"\"", "10.0.0.5:27015", ""},
      {"connect 10.0.0.5:99999", std::nullopt, ""},
      {"connect 10.0.0.5:0", std::nullopt, ""},
      {"connect 10.0.0.5", std::nullopt, ""},
      {"connect a..b:27015", std::nullopt, ""},
      {"connect 10.0.0.5:27015; password a#b", std::nullopt, ""},
      {"connect 10.0.0.5:27015; password \"a b\"", std::nullopt, ""},
      {"connect 10.0.0.5:27015; say hi", std::nullopt, ""},
      {"connect 10.0.0.5:27015" + std::string(279, ' '), std::nullopt, ""},  // 301 characters
  };
  for (const auto& item : cases) {
    const auto share = GameServerShare::parseConsoleConnect(item.line);
    // An assertion, because the lines below read both optionals and need them to be filled or
    // empty together.
    ASSERT_EQ(share.has_value(), item.address.has_value()) << item.line;
    if (!share) continue;
    EXPECT_EQ(share->address(), *item.address);
    EXPECT_EQ(share->password(), item.password);
    // A console line carries no name, so the share gets this fixed one.
    EXPECT_EQ(share->name(), "CS2 sunucusu");
  }
  // 300 characters are read.
  EXPECT_TRUE(GameServerShare::parseConsoleConnect("connect 10.0.0.5:27015" + std::string(278, ' ')).has_value());
}

TEST(GameServerShareText, NotificationBodyIsThePreviewOfAShare) {
  const auto share = GameServerShare::fromJson(shareJson());
  EXPECT_EQ(chatNotificationBody(share->encode()), share->preview());
  EXPECT_EQ(chatNotificationBody("merhaba"), "merhaba");
  // Has the prefix but no readable JSON, so the body has to come back unchanged, just like
  // ordinary chat text.
  const std::string broken = std::string(GameServerShare::kTextPrefix) + "{";
  EXPECT_EQ(chatNotificationBody(broken), broken);
}

}  // namespace
}  // namespace quatrima
