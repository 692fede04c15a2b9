/*
 * Calls the development server's building blocks directly, with no client connected: password
 * records, authenticator codes, generated identifiers and HTTP answers. Each test takes its input
 * and expected result from literals or from a value it has just made, so the tests share no state
 * and can run in any order. The last one crosses into the app, reading the served privacy notice
 * with the app's own parser, so a change to either side that breaks the other shows up here.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services/privacy_notice/privacy_notice_text.h"
#include "devserver/http_routes.h"
#include "devserver/secrets.h"
#include "devserver/totp.h"

namespace quatrima::devserver {
namespace {

TEST(DevServerRules, PasswordsAreStoredSaltedAndOnlyTheirOwnTextMatches) {
  const std::string stored = hashPassword("deniz-gelistirme");
  EXPECT_EQ(stored.find("deniz"), std::string::npos);
  EXPECT_NE(stored, hashPassword("deniz-gelistirme")) << "each hash has its own salt";
  EXPECT_TRUE(passwordMatches("deniz-gelistirme", stored));
  // Near misses: nothing, one letter short, a trailing space, another case. The text is neither
  // trimmed nor case-folded before it is compared.
  for (const char* wrong : {"", "deniz-gelistirm", "deniz-gelistirme ", "Deniz-gelistirme"}) {
    EXPECT_FALSE(passwordMatches(wrong, stored)) << wrong;
  }
  // A record that cannot be read has to answer false, not throw or match.
  for (const char* broken : {"", "pbkdf2$", "pbkdf2$x$y$z", "plain$120000$AAAA$AAAA", "pbkdf2$0$AAAA$AAAA"}) {
    EXPECT_FALSE(passwordMatches("anything", broken)) << broken;
  }
}

TEST(DevServerRules, AuthenticatorCodesFollowTheStandardVectorsAndAllowOneStepOfDrift) {
  // RFC 6238's SHA-1 secret "12345678901234567890" in base32; the six last digits of its vectors.
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  const std::pair<std::int64_t, const char*> vectors[] = {
      {59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"}, {1234567890, "005924"}, {2000000000, "279037"}};
  for (const auto& [time, code] : vectors) EXPECT_EQ(totpCode(secret, time), code) << time;
  // Steps are 30 seconds long: 1111111109 lies in step 37037036, 30 seconds later is step 37037037
  // and still accepted, 61 seconds later is step 37037039 and refused.
  EXPECT_TRUE(totpAccepts(secret, "081804", 1111111109 + 30));
  EXPECT_FALSE(totpAccepts(secret, "081804", 1111111109 + 61));
  // The leading zero belongs to the code, so its five other digits alone do not pass.
  EXPECT_FALSE(totpAccepts(secret, "81804", 1111111109));
  EXPECT_FALSE(totpCode("not base32!", 59).has_value());
}

TEST(DevServerRules, GeneratedIdsHaveTheirShapes) {
  EXPECT_EQ(newRoomCode().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
  EXPECT_EQ(newRoomCode().size(), 7u);
  const std::string uuid = newUuid();
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(newToken(), newToken());
  EXPECT_EQ(newDigitCode(6).find_first_not_of("0123456789"), std::string::npos);
}

TEST(DevServerRules, HttpOriginAnswersHealthAndAPrivacyNoticeTheAppCanRead) {
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  for (const Case& request : {Case{"GET", "/health", 200}, Case{"GET", "/kvkk.json", 200}, Case{"GET", "/", 404},
                              Case{"GET", "/../state.json", 404}, Case{"POST", "/health", 405}}) {
    EXPECT_EQ(answerHttp(request.method, request.path, 0).status, request.status) << request.method << " " << request.path;
  }
  EXPECT_EQ(nlohmann::json::parse(answerHttp("GET", "/health", 3).body)["connections"], 3);

  const nlohmann::json notice = nlohmann::json::parse(answerHttp("GET", "/kvkk.json", 0).body);
  ASSERT_TRUE(notice["version"].is_string());
  const std::vector<NoticeBlock> blocks = parsePrivacyNoticeText(notice["text"].get<std::string>());
  // Stops the test here on a short result, since blocks[0] is read next.
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].kind, NoticeBlock::Kind::Heading);
  EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const NoticeBlock& block) { return block.kind == NoticeBlock::Kind::List; }));
}

}  // namespace
}  // namespace quatrima::devserver
