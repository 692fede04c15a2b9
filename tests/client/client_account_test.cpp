// The account commands against the fake server (the exact shape of every message), the
// account, security and notification messages with their state changes, the account
// deletion's single flight and time limit, and the desktop alerts they raise.
#include "app/build_config.h"
#include "app/services/app_sounds/audio_player.h"
#include "app/services/client/notifications/notifications_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using Access = QuatrimaClientTestAccess;

// Records every sound started; `starts` false makes every start fail.
class AccountTest : public VirtualTimeClientTest {
 protected:
  // Brings every test to the same start: a connected client with a signed-in user. The session
  // token goes into the secret store and the device id into the preferences before startClient,
  // and the fake server is told to accept that same token, so connecting alone signs the user in.
  // The welcome announces push support, which the notification commands need.
  void SetUp() override {
    QuatrimaClientConfig configuration = config();
    secrets->write("quatrima_session", "token-a");
    prefs->set("quatrima_device_id", "DEVICE0123456789");
    welcomeWith({{"pushNotifications", true}});
    signInAs("a", "token-a");
    startClient(std::move(configuration));
    client->connect();
    // Connecting finishes while the loop is pumped, so the user is waited for. A fatal failure
    // here makes GoogleTest skip the test body, which lets the tests dereference state().user()
    // without a check of their own.
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    // Gives frames that follow the sign-in a moment to reach the server, so that the clearing
    // below removes them too. Without it a late one could be counted in a test that expects none
    // or exactly one.
    test::pumpFor(10ms, time.get());
    server->clearFrames();
    launcher->clearCalls();
  }

  // Hands the frame to the client without the socket, so a test can check the state on the next
  // line without pumping. Only what the client sends back has to be waited for.
  void receive(const json& frame) { Access::receive(*client, frame); }
  void update(const QuatrimaStateChanges& changes) { Access::update(*client, changes); }
  SessionModule& session() { return client->session(); }

  // The frames of `type` as the client wrote them, keys in their order.
  std::vector<ordered_json> sent(const std::string& type) {
    // Parses into ordered_json because plain json sorts its keys, which would hide a changed key
    // order. The result covers the frames since the last clearFrames, oldest first, and is empty
    // when none match.
    std::vector<ordered_json> result;
    for (const auto& frame : server->frames()) {
      if (frame.type() == type) result.push_back(ordered_json::parse(frame.text));
    }
    return result;
  }
  bool waitForSent(const std::string& type, std::size_t count = 1) {
    // Waits for at least `count` frames, counted since the last clearFrames. A test that needs an
    // exact number has to compare countOfType itself, as the deletion test does with 1.
    return pumpUntil([&] { return server->countOfType(type) >= count; });
  }
  // Picks the desktop alerts out of everything the fake launcher was asked to start. Each entry is
  // the full argument list; the tests read the title as the last argument but one and the body as
  // the last.
  std::vector<std::vector<std::string>> notifySendCalls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : launcher->calls()) {
      // The empty check must come first, since front() on an empty argument list is undefined.
      if (!call.argv.empty() && call.argv.front() == "notify-send") calls.push_back(call.argv);
    }
    return calls;
  }

};

TEST_F(AccountTest, EveryCommandSendsItsMessageWithTheKeysInTheirOrder) {
  // Device text and version come from the client and the build, so the expected frames hold on any
  // machine and need no edit when the version is raised.
  const std::string deviceInfo = Access::context(*client).deviceInfo();
  const std::string version = build_config::kAppVersion;
  const json capabilities = {{"screenSubscriptionReceiver", true}};
  // The sign-in's answer would end the two-factor challenge the later cases need.
  server->removeAnswer("login");
  // Puts a challenge id straight into the state, with no twoFactorRequired frame. The two sign-in
  // code commands below write it as "challengeId", and without one they send nothing, as the next
  // test shows.
  update([] {
    QuatrimaStateChanges changes;
    changes.twoFactorChallengeId = "ch-1";
    return changes;
  }());

  // One command and the message it must produce. The expected object leaves out "capabilities",
  // which the loop adds to every message.
  struct Case {
    std::function<void()> command;
    ordered_json expected;
  };
  // Builds an object whose keys keep the order they are listed in. Starting from an explicit
  // object and taking pairs avoids the brace rules of the JSON library, where a list of two items
  // led by a string may be read as either an array or a key with its value.
  const auto o = [](std::initializer_list<std::pair<const char*, ordered_json>> pairs) {
    ordered_json result = ordered_json::object();
    for (const auto& [key, value] : pairs) result[key] = value;
    return result;
  };
  // The cases run in order on one client, so state carries over from one to the next. Several fix
  // how input is cleaned: the code "  123 456 " loses its outer spaces but keeps the inner one, a
  // blank code for disableTwoFactor is still sent as "", an empty new password drops the
  // "newPassword" key altogether, and preferences built from just "calls" send true for "enabled"
  // and "messages". The logout case stands before commands that need a signed-in user, and these
  // must still go out.
  const std::vector<Case> cases = {
      {[&] { session().login("ayse", "pw"); },
       o({{"type", "login"}, {"username", "ayse"}, {"password", "pw"}, {"termsAccepted", true},
          {"termsVersion", "2026-08-05"}, {"deviceInfo", deviceInfo}, {"deviceId", "DEVICE0123456789"},
          {"appVersion", version}, {"platform", "linux"}})},
      {[&] { session().registerAccount("ayse", "a@x.example", "pw", "123456", "2000-01-02", "v3"); },
       o({{"type", "register"}, {"username", "ayse"}, {"email", "a@x.example"}, {"password", "pw"},
          {"verificationCode", "123456"}, {"termsAccepted", true}, {"termsVersion", "2026-08-05"},
          {"privacyNoticeRead", true}, {"privacyNoticeVersion", "v3"}, {"birthDate", "2000-01-02"},
          {"deviceInfo", deviceInfo}, {"deviceId", "DEVICE0123456789"}, {"appVersion", version},
          {"platform", "linux"}})},
      {[&] { session().requestRegistrationCode("ayse", "a@x.example"); },
       o({{"type", "requestRegistrationCode"}, {"username", "ayse"}, {"email", "a@x.example"},
          {"termsAccepted", true}, {"termsVersion", "2026-08-05"}, {"deviceInfo", deviceInfo},
          {"appVersion", version}, {"platform", "linux"}})},
      {[&] { session().requestPasswordReset("a@x.example"); },
       o({{"type", "requestPasswordReset"}, {"email", "a@x.example"}})},
      {[&] { session().confirmPasswordReset("a@x.example", "new", "R1"); },
       o({{"type", "confirmPasswordReset"}, {"email", "a@x.example"}, {"resetCode", "R1"}, {"newPassword", "new"}})},
      {[&] { session().requestTwoFactorEmailCode(); },
       o({{"type", "requestTwoFactorEmailCode"}, {"challengeId", "ch-1"}})},
      {[&] { session().confirmTwoFactorLogin("  123 456 "); },
       o({{"type", "confirmTwoFactorLogin"}, {"challengeId", "ch-1"}, {"code", "123 456"}})},
      {[&] { session().requestTwoFactorStatus(); }, o({{"type", "getTwoFactorStatus"}})},
      {[&] { session().requestTwoFactorAccountEmailCode("pw", "enable"); },
       o({{"type", "requestTwoFactorAccountEmailCode"}, {"password", "pw"}, {"purpose", "enable"}})},
      {[&] { session().beginTwoFactorSetup("pw"); }, o({{"type", "beginTwoFactorSetup"}, {"password", "pw"}})},
      {[&] { session().confirmTwoFactorSetup("pw", " 1 "); },
       o({{"type", "confirmTwoFactorSetup"}, {"password", "pw"}, {"code", "1"}})},
      {[&] { session().enableEmailTwoFactor("pw", "2"); },
       o({{"type", "enableEmailTwoFactor"}, {"password", "pw"}, {"code", "2"}})},
      {[&] { session().disableTwoFactor("pw", "   "); },
       o({{"type", "disableTwoFactor"}, {"password", "pw"}, {"code", ""}})},
      {[&] { session().requestAccountSessions(); }, o({{"type", "listAccountSessions"}})},
      {[&] { session().revokeAccountSession("s-2", "pw"); },
       o({{"type", "revokeAccountSession"}, {"sessionId", "s-2"}, {"password", "pw"}})},
      {[&] { session().revokeOtherSessions("pw"); }, o({{"type", "revokeOtherSessions"}, {"password", "pw"}})},
      {[&] { session().requestAccountSafety(); }, o({{"type", "listAccountSafety"}})},
      {[&] { session().updateAccount("old", "ayse", "new"); },
       o({{"type", "updateAccount"}, {"username", "ayse"}, {"currentPassword", "old"}, {"newPassword", "new"}})},
      {[&] { session().updateAccount("old", "ayse", ""); },
       o({{"type", "updateAccount"}, {"username", "ayse"}, {"currentPassword", "old"}})},
      {[&] { session().updateProfile({"#111111", "data:x", "Ayşe", "#222222", "online", false, "hey"}); },
       o({{"type", "updateProfile"}, {"displayName", "Ayşe"}, {"statusText", "hey"}, {"avatarColor", "#111111"},
          {"nameColor", "#222222"}, {"presenceStatus", "online"}, {"showLastSeen", false},
          {"avatarImage", "data:x"}})},
      {[&] { session().logout(); }, o({{"type", "logout"}, {"token", "token-a"}})},
      {[&] { session().acknowledgePrivacyNotice("v3"); }, o({{"type", "acknowledgePrivacyNotice"}, {"version", "v3"}})},
      {[&] { client->notifications().requestNotificationPreferences(); }, o({{"type", "getNotificationPreferences"}})},
      {[&] { client->notifications().setPushForeground(true); }, o({{"type", "pushForeground"}, {"foreground", true}})},
      {[&] { client->notifications().saveNotificationPreferences(NotificationPreferences(json{{"calls", false}})); },
       o({{"type", "setNotificationPreferences"},
          {"settings", o({{"enabled", true}, {"messages", true}, {"calls", false}, {"channels", ordered_json::object()},
                          {"people", ordered_json::object()}})}})},
  };
  for (const Case& c : cases) {
    const std::string type = c.expected["type"];
    SCOPED_TRACE(type);
    // Clearing before each command makes front() below the answer to this case. updateAccount and
    // others could otherwise match a frame left by an earlier case of the same type.
    server->clearFrames();
    c.command();
    // Has to be an ASSERT: if no frame arrives, sent(type) is empty and front() on it would be
    // undefined.
    ASSERT_TRUE(waitForSent(type));
    ordered_json expected = c.expected;
    // A new key goes to the end of an ordered_json, so this also requires the client to write
    // "capabilities" last.
    expected["capabilities"] = capabilities;
    // Compares the written text, so a different key order fails just as a different value does.
    EXPECT_EQ(sent(type).front().dump(), expected.dump());
  }
}

// Shows that nothing was sent by sending something afterwards. The refused commands come first and
// a registration, which is allowed, comes last; once the server has that one, any earlier frame on
// the same connection would have arrived and been counted.
TEST_F(AccountTest, CommandsThatRefuseSendNothing) {
  // A blank two-factor code, a code without a challenge, an empty privacy version.
  session().confirmTwoFactorLogin("   ");
  session().requestTwoFactorEmailCode();
  session().acknowledgePrivacyNotice("");
  // A forced update refuses the sign-in with the required-update text and keeps no password.
  receive({{"type", "updateRequired"}, {"message", "Lütfen güncelleyin."}});
  // The refused sign-in leaves two traces to check: the status line repeats the text of the
  // updateRequired frame, and no password is stored that a later sign-in step could use.
  session().login("ayse", "pw");
  EXPECT_EQ(client->state().status(), "Lütfen güncelleyin.");
  EXPECT_FALSE(Access::signInPassword(*client).has_value());
  // Registration is still sent while the update is forced.
  session().registerAccount("ayse", "a@x.example", "pw", "1", "2000-01-01", "v1");
  ASSERT_TRUE(waitForSent("register"));
  EXPECT_EQ(server->countOfType("login"), 0u);
  EXPECT_EQ(server->countOfType("confirmTwoFactorLogin"), 0u);
  EXPECT_EQ(server->countOfType("requestTwoFactorEmailCode"), 0u);
  EXPECT_EQ(server->countOfType("acknowledgePrivacyNotice"), 0u);

  // Presence and a privacy acknowledgement without a signed-in user change nothing and send
  // nothing.
  receive({{"type", "loggedOut"}});
  // The registration above is still in the list, and frames from the signed-in part must not count
  // against the signed-out part.
  server->clearFrames();
  session().setPresence("offline", false);
  session().acknowledgePrivacyNotice("v5");
  // There is no later frame to wait for here, so a short stretch of pumping gives a wrongly sent
  // message the time to show up before the counts are read.
  test::pumpFor(20ms, time.get());
  EXPECT_EQ(server->countOfType("updateProfile"), 0u);
  EXPECT_EQ(server->countOfType("acknowledgePrivacyNotice"), 0u);
  // The acknowledgement is refused before it is noted locally; otherwise "v5" would be remembered
  // with no user it belongs to.
  EXPECT_TRUE(session().privacyNoticeAcknowledgedVersion().empty());
}

TEST_F(AccountTest, SetPresenceChangesTheUserAndSendsTheProfileWithoutTheImage) {
  // The state is checked before anything is waited for, so the new presence must be visible at
  // once, without an answer from the server.
  session().setPresence("offline", false);
  EXPECT_EQ(client->state().user()->presenceStatus, "offline");
  EXPECT_FALSE(client->state().showLastSeen());
  ASSERT_TRUE(waitForSent("updateProfile"));
  const ordered_json sentProfile = sent("updateProfile").front();
  std::vector<std::string> keys;
  for (const auto& [key, value] : sentProfile.items()) keys.push_back(key);
  // The keys are read in the order they were written. This frame differs from the one
  // updateProfile sends: "showLastSeen" comes before "presenceStatus", and "avatarImage" is
  // missing, so a change of presence does not carry the picture along.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "displayName", "statusText", "avatarColor", "nameColor",
                                            "showLastSeen", "presenceStatus", "capabilities"}));
  EXPECT_EQ(sentProfile["presenceStatus"], "offline");
}

TEST_F(AccountTest, AnAccountDeletionIsSingleFlightAndEndsAfterTwentySeconds) {
  // Two calls while none is answered share one request: both futures end with the same text, and
  // the server counts a single frame, checked after the time-out so that a second one would have
  // had time to arrive.
  auto first = session().deleteOwnAccount("pw");
  auto second = session().deleteOwnAccount("pw");
  ASSERT_TRUE(waitForSent("deleteOwnAccount"));
  // Moves the test's clock, not real time. At 19 seconds the request must still be open, and 2
  // more bring it to 21, past the limit of 20. The margin of a second on both sides keeps the few
  // milliseconds spent pumping from mattering.
  advance(19s);
  EXPECT_FALSE(first.isReady());
  advance(2s);
  ASSERT_TRUE(first.isReady() && second.isReady());
  const std::string silence = "Sunucudan yanıt alınamadı. Bağlantını kontrol edip tekrar dene.";
  EXPECT_EQ(first.get(), silence);
  EXPECT_EQ(second.get(), silence);
  EXPECT_EQ(server->countOfType("deleteOwnAccount"), 1u);

  // After the time-out a new call sends again; the server's refusal answers it.
  auto third = session().deleteOwnAccount("wrong");
  // Waits for a count of 2 because the frame of the timed-out request is still in the list. Seeing
  // the second one proves that the time-out released the single flight.
  ASSERT_TRUE(waitForSent("deleteOwnAccount", 2));
  // The message of the refusal becomes the result of the future, so the caller gets the server's
  // own words to show.
  receive({{"type", "error"}, {"code", "invalid_password"}, {"message", "Şifre yanlış."}});
  ASSERT_TRUE(pumpUntil([&] { return third.isReady(); }));
  EXPECT_EQ(third.get(), "Şifre yanlış.");

  auto fourth = session().deleteOwnAccount("pw");
  receive({{"type", "accountDeleted"}});
  ASSERT_TRUE(pumpUntil([&] { return fourth.isReady(); }));
  // An empty optional means success; any text is the reason for a failure.
  EXPECT_EQ(fourth.get(), std::nullopt);
  // Signed out now.
  auto fifth = session().deleteOwnAccount("pw");
  // Signed out, the call answers at once: the future is ready without pumping and without a
  // request that would have to time out.
  ASSERT_TRUE(fifth.isReady());
  EXPECT_EQ(fifth.get(), "Oturum açık değil.");
}

TEST_F(AccountTest, OnlyTheErrorThatAnswersTheSignInForgetsThePassword) {
  // Ends the session from SetUp first, so the password checked below belongs to the new sign-in.
  receive({{"type", "loggedOut"}});
  session().login("ayse", "pw");
  // A rejected chat message and a profile-link answer belong to other requests.
  receive({{"type", "error"}, {"code", "x"}, {"clientMessageId", "m-1"}});
  receive({{"type", "error"}, {"code", "x"}, {"source", "profileLink"}});
  // An error frame does not name the request it answers, so the client has to tell from
  // "clientMessageId" and "source" that it is about something else. Dropping the password on
  // either would break a sign-in that is still under way.
  EXPECT_EQ(Access::signInPassword(*client), "pw");
  // During a two-factor sign-in a wrong code keeps it for the next try.
  receive({{"type", "twoFactorRequired"}, {"challengeId", "c"}});
  receive({{"type", "error"}, {"code", "invalid_code"}});
  EXPECT_EQ(Access::signInPassword(*client), "pw");
  // Giving up the two-factor step ends the whole sign-in: the password kept for another try goes
  // away together with the flag that asks for the code.
  session().cancelTwoFactorLogin();
  EXPECT_FALSE(Access::signInPassword(*client).has_value());
  EXPECT_FALSE(client->state().twoFactorRequired());

  session().login("ayse", "pw2");
  // Outside a two-factor sign-in the same kind of frame, with no mark of another request, does
  // answer the sign-in, and the password must not outlive it.
  receive({{"type", "error"}, {"code", "invalid_credentials"}, {"message", "Hatalı giriş."}});
  EXPECT_FALSE(Access::signInPassword(*client).has_value());
}

TEST_F(AccountTest, SignUpResetAndTwoFactorMessagesFillTheState) {
  struct Case {
    json frame;
    std::function<void(const QuatrimaState&)> check;
  };
  // The cases share one client and their order matters: twoFactorEmailCodeSent raises the flag
  // that twoFactorRequired has just left false, twoFactorEnabled removes the secret stored by
  // twoFactorSetup, and twoFactorDisabled empties the recovery codes stored by twoFactorEnabled.
  // Move one and its check may pass without testing anything.
  const std::vector<Case> cases = {
      {{{"type", "registrationCodeSent"}},
       [](const QuatrimaState& s) {
         // The frame carries no "message", so the client's own text is shown. The next case sends
         // one, and there the server's text wins.
         EXPECT_EQ(s.status(), "Doğrulama kodu e-posta adresinize gönderildi.");
         EXPECT_TRUE(s.registrationCodeRequested());
       }},
      {{{"type", "passwordResetRequested"}, {"message", "Gönderildi"}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.status(), "Gönderildi");
         EXPECT_TRUE(s.passwordResetRequested());
         EXPECT_FALSE(s.passwordResetCompleted());
       }},
      {{{"type", "passwordResetSuccess"}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.status(), "Şifreniz yenilendi. Giriş yapabilirsiniz.");
         EXPECT_TRUE(s.passwordResetCompleted());
       }},
      {{{"type", "twoFactorRequired"}, {"challengeId", "c1"}, {"emailAvailable", true}, {"maskedEmail", "a***@x"}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.status(), "İki aşamalı doğrulama kodunu girin.");
         EXPECT_TRUE(s.twoFactorRequired());
         EXPECT_EQ(s.twoFactorChallengeId(), "c1");
         // The frame names no method, and a sign-in challenge then falls back to "authenticator".
         // The same gap in twoFactorStatus below gives "none".
         EXPECT_EQ(s.twoFactorMethod(), "authenticator");
         EXPECT_TRUE(s.twoFactorEmailAvailable());
         EXPECT_EQ(s.twoFactorMaskedEmail(), "a***@x");
         EXPECT_FALSE(s.twoFactorEmailCodeSent());
       }},
      {{{"type", "twoFactorEmailCodeSent"}, {"maskedEmail", "b***@x"}},
       [](const QuatrimaState& s) {
         EXPECT_TRUE(s.twoFactorEmailCodeSent());
         EXPECT_EQ(s.twoFactorMaskedEmail(), "b***@x");
       }},
      {{{"type", "twoFactorStatus"}, {"enabled", true}, {"remainingRecoveryCodes", 7.9}, {"maskedEmail", "c@x"}},
       [](const QuatrimaState& s) {
         EXPECT_TRUE(s.twoFactorEnabled());
         EXPECT_EQ(s.twoFactorMethod(), "none");
         // A fractional count is cut, not rounded: 7.9 becomes 7.
         EXPECT_EQ(s.twoFactorRemainingRecoveryCodes(), 7);
         EXPECT_EQ(s.twoFactorAccountMaskedEmail(), "c@x");
       }},
      {{{"type", "twoFactorAccountEmailCodeSent"}, {"maskedEmail", "d@x"}, {"purpose", "disable"}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.twoFactorAccountMaskedEmail(), "d@x");
         EXPECT_EQ(s.twoFactorAccountEmailCodePurpose(), "disable");
       }},
      {{{"type", "twoFactorSetup"}, {"secret", "S3CR3T"}, {"uri", "otpauth://x"}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.status(), "Authenticator uygulamanızla QR kodunu tarayın.");
         EXPECT_EQ(s.twoFactorSetupSecret(), "S3CR3T");
         EXPECT_EQ(s.twoFactorSetupUri(), "otpauth://x");
       }},
      {{{"type", "twoFactorEnabled"}, {"recoveryCodes", json::array({"a-1", 42})}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.status(), "İki aşamalı doğrulama açıldı.");
         EXPECT_TRUE(s.twoFactorEnabled());
         EXPECT_EQ(s.twoFactorMethod(), "authenticator");
         // Codes that are not strings are turned into text and kept, so the number 42 comes out as
         // "42" and the user does not lose a code.
         EXPECT_EQ(s.twoFactorRecoveryCodes(), TextList({"a-1", "42"}));
         // Once two-factor sign-in is on, the setup secret is no longer needed and must not stay
         // in the state.
         EXPECT_FALSE(s.twoFactorSetupSecret().has_value());
       }},
      {{{"type", "twoFactorDisabled"}},
       [](const QuatrimaState& s) {
         EXPECT_EQ(s.status(), "İki aşamalı doğrulama kapatıldı.");
         EXPECT_FALSE(s.twoFactorEnabled());
         EXPECT_EQ(s.twoFactorMethod(), "none");
         EXPECT_TRUE(s.twoFactorRecoveryCodes().empty());
       }},
      {{{"type", "reportSubmitted"}},
       [](const QuatrimaState& s) { EXPECT_EQ(s.status(), "Rapor admin paneline iletildi."); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.dump());
    // Reset for every frame, so the check below asks for exactly one notification per frame,
    // however many fields it changes. A handler that updates the state in several steps must still
    // notify once.
    notifications = 0;
    receive(c.frame);
    EXPECT_EQ(notifications, 1);
    c.check(client->state());
  }
  // A count that is no number, and recovery codes that are no list, end their frame.
  notifications = 0;
  // Wrong types are treated differently from missing fields: a missing method has a default, but
  // "many" as a count, or a plain string where a list belongs, stops the handler, and listeners
  // are not told of a change.
  receive({{"type", "twoFactorStatus"}, {"remainingRecoveryCodes", "many"}});
  receive({{"type", "twoFactorEnabled"}, {"recoveryCodes", "a-1"}});
  EXPECT_EQ(notifications, 0);
}

TEST_F(AccountTest, SessionsAndProfilesFollowTheServer) {
  receive({{"type", "accountSessionList"},
           {"sessions", json::array({{{"id", "s1"}, {"current", true}}, {{"id", "s2"}}, {{"id", "s3"}}, 7})}});
  // Four entries were sent, but the 7 is no object and is skipped; the other three stay usable.
  ASSERT_EQ(session().accountSessions().size(), 3u);
  server->clearFrames();
  // Removes the session locally, without waiting for a new list: s2 goes, s1 and s3 stay.
  receive({{"type", "securityActionSuccess"}, {"action", "revokeSession"}, {"sessionId", "s2"}});
  EXPECT_EQ(session().accountSessions().size(), 2u);
  receive({{"type", "securityActionSuccess"}, {"action", "revokeOtherSessions"}});
  // What survives revokeOtherSessions is the entry marked "current", here s1. A list without that
  // mark would leave the client unable to tell which one to keep.
  ASSERT_EQ(session().accountSessions().size(), 1u);
  EXPECT_EQ(session().accountSessions().front().id, "s1");
  EXPECT_EQ(client->state().status(), "Güvenlik işlemi tamamlandı.");
  // One fresh list is requested for each of the two successes, counted from the clearFrames above,
  // so the local removal is later confirmed by the server.
  ASSERT_TRUE(waitForSent("listAccountSessions", 2));

  receive({{"type", "accountUpdated"}, {"user", {{"id", "a"}, {"username", "yeni"}, {"showLastSeen", false}}}});
  EXPECT_EQ(client->state().user()->username, "yeni");
  EXPECT_FALSE(client->state().showLastSeen());
  EXPECT_EQ(client->state().status(), "Hesap güncellendi.");
  receive({{"type", "profileUpdated"}, {"user", {{"id", "a"}, {"username", "yeni"}}}, {"message", "ignored"}});
  // Unlike the messages that show the server's text, profileUpdated keeps its fixed status line
  // and leaves "message" unused.
  EXPECT_EQ(client->state().status(), "Profil güncellendi.");

  // Another user who is both a room member and a friend: the profile changes, voice and
  // friendship facts stay.
  QuatrimaStateChanges changes;
  // The same person has two ids here: "conn-b" for the connection and "b" for the user. The
  // profile frame below carries "b" in both fields, so the match must go by userId and the
  // connection id must survive.
  changes.users = RoomUserList({RoomUser::fromJson({{"id", "conn-b"}, {"userId", "b"}, {"name", "Eski"},
                                                   {"channelId", "voice-1"}, {"muted", true}, {"role", "admin"}})});
  changes.friends = FriendInfoList({FriendInfo::fromJson({{"userId", "b"}, {"name", "Eski"}, {"status", "accepted"},
                                                          {"incoming", true}})});
  update(changes);
  // The frame also holds a role, "member", that contradicts the room's "admin". Copying the whole
  // user over the entry would demote the member, unmute them and take them out of voice-1, so just
  // the profile fields may be taken.
  receive({{"type", "profileChanged"},
           {"user", {{"id", "b"}, {"userId", "b"}, {"displayName", "Yeni"}, {"username", "b"}, {"role", "member"},
                     {"statusText", "burada"}}}});
  const RoomUser& member = client->state().users().front();
  EXPECT_EQ(member.statusText, "burada");
  EXPECT_EQ(member.id, "conn-b");
  EXPECT_EQ(member.channelId, "voice-1");
  EXPECT_TRUE(member.muted);
  EXPECT_EQ(member.role, "admin");
  const FriendInfo& friendEntry = client->state().friends().front();
  EXPECT_EQ(friendEntry.statusText, "burada");
  EXPECT_EQ(friendEntry.status, "accepted");
  EXPECT_TRUE(friendEntry.incoming);
  // The changed profile belongs to user b, so the signed-in user a keeps the name set earlier.
  EXPECT_EQ(client->state().user()->username, "yeni");

  receive({{"type", "privacyNoticeStatus"}, {"version", "v4"}, {"acknowledgedVersion", "v3"}});
  // Pending because the published version v4 differs from the acknowledged v3.
  EXPECT_TRUE(client->privacyNoticePending());
  session().acknowledgePrivacyNotice("v4");
  // The acknowledgement counts locally at once; the notice does not stay up while the server's
  // answer is on its way.
  EXPECT_FALSE(client->privacyNoticePending());
}

TEST_F(AccountTest, RestrictionsAndWarningsMuteTheUserAndReachTheDesktop) {
  // Starts from an open microphone, so that muted() being true further down can be put down to the
  // restriction.
  update([] {
    QuatrimaStateChanges changes;
    changes.muted = false;
    return changes;
  }());
  receive({{"type", "accountSafety"}, {"communicationMuted", true}, {"mutedUntil", "not a time"},
           {"mutedReason", "spam"}, {"warnings", json::array({{{"id", "w1"}, {"reason", "ilk"}}})}});
  EXPECT_TRUE(session().communicationMuted());
  // An end time that cannot be read becomes "no end known" and does not cancel the restriction
  // itself.
  EXPECT_FALSE(session().communicationMutedUntil().has_value());
  EXPECT_TRUE(client->state().muted());
  EXPECT_EQ(client->state().status(), "İletişim yetkiniz kısıtlandı: spam");

  // Already muted: the fields follow, the status line stays.
  client->setStatusMessage("başka");
  receive({{"type", "accountSafety"}, {"communicationMuted", true}, {"mutedReason", "yeni"}});
  EXPECT_EQ(session().communicationMutedReason(), "yeni");
  EXPECT_EQ(client->state().status(), "başka");

  // accountMuted sets the status line even though the user is already muted, which accountSafety
  // above did not. Without a reason the sentence ends in a full stop, with no colon and empty text
  // after it.
  receive({{"type", "accountMuted"}, {"endsAt", "2030-01-01T00:00:00Z"}});
  EXPECT_EQ(client->state().status(), "İletişim yetkiniz kısıtlandı.");
  EXPECT_TRUE(session().communicationMutedUntil().has_value());

  receive({{"type", "accountWarning"}, {"warning", {{"id", "w2"}, {"reason", "<b>dikkat</b>"}}}});
  // w1 from the first accountSafety frame is no longer in the list; w2 is the one entry left.
  ASSERT_EQ(session().accountWarnings().size(), 1u);
  EXPECT_EQ(session().accountWarnings().front().id, "w2");
  EXPECT_EQ(client->state().status(), "Yönetici uyarısı: <b>dikkat</b>");
  const auto calls = notifySendCalls();
  // One alert in all: a warning that arrives inside the accountSafety list raises none, and
  // neither does a mute. The accountWarning frame does.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.front()[calls.front().size() - 2], "Yonetici uyarisi");
  // Desktop notification servers may read the body as markup, so its special characters are
  // escaped here. The status line above shows the same reason unescaped, because the escaping
  // belongs to the alert alone.
  EXPECT_EQ(calls.front().back(), "&lt;b&gt;dikkat&lt;/b&gt;");

  // Every session end resets the restriction.
  receive({{"type", "loggedOut"}});
  EXPECT_FALSE(session().communicationMuted());
  EXPECT_TRUE(session().accountWarnings().empty());
}

TEST_F(AccountTest, AnnouncementsFollowTheMessageSwitchWhileCallsFollowTheirOwn) {
  receive({{"type", "pushDeviceRegistered"}, {"configured", false}});
  EXPECT_EQ(client->notifications().pushStatus(), "Cihaz kaydedildi; sunucu FCM anahtarını bekliyor.");

  receive({{"type", "adminAnnouncement"}, {"title", "Bakım"}, {"body", "Bu gece"}});
  // The serial goes up with each announcement that is accepted, so it tells two announcements
  // apart even when their texts are equal.
  EXPECT_EQ(client->notifications().adminAnnouncementSerial(), 1);
  EXPECT_EQ(notifySendCalls().size(), 1u);
  ASSERT_EQ(sounds->played.size(), 1u);
  // The second value is the volume passed to the player.
  EXPECT_EQ(sounds->played.front(), std::make_pair(std::string("sounds/message.wav"), 0.42));

  // Message notifications off: the announcement is dropped whole, the in-app notice included.
  receive({{"type", "notificationPreferences"}, {"settings", {{"messages", false}}}});
  EXPECT_FALSE(client->notifications().notificationPreferences().messages);
  receive({{"type", "adminAnnouncement"}, {"title", "İkinci"}, {"body", "Duyuru"}});
  // Serial and title both still belong to the first announcement, so nothing of the dropped one
  // reached the state.
  EXPECT_EQ(client->notifications().adminAnnouncementSerial(), 1);
  EXPECT_EQ(client->notifications().adminAnnouncementTitle(), "Bakım");
  EXPECT_EQ(notifySendCalls().size(), 1u);
  EXPECT_EQ(sounds->played.size(), 1u);

  // A friend's call still rings and pops up: calls answer to their own switch.
  receive({{"type", "friendCallIncoming"}, {"callId", "call-1"}, {"from", {{"id", "client-7"}, {"userId", "u7"}, {"name", "Ayşe"}}}});
  // Counts run on from the first announcement: one alert and one sound then, two of each now.
  ASSERT_EQ(notifySendCalls().size(), 2u);
  EXPECT_EQ(notifySendCalls().back().back(), "Ayşe sizi ariyor.");
  ASSERT_EQ(sounds->played.size(), 2u);
  EXPECT_EQ(sounds->played.back().first, "sounds/call_incoming.wav");

  // Sign-out brings back the default rules; a sound that cannot start leaves no player behind.
  receive({{"type", "loggedOut"}});
  EXPECT_TRUE(client->notifications().notificationPreferences().messages);
  sounds->starts = false;
  // Taken before the failing start because earlier sounds may still hold players; the check is
  // that the number does not grow.
  const std::size_t playing = client->notifications().playingSoundCount();
  client->notifications().playDiagnosticSound();
  // The fake records the attempt even when it fails, which shows that the client did try, and at
  // 0.55 where an announcement used 0.42.
  EXPECT_EQ(sounds->played.back(), std::make_pair(std::string("sounds/message.wav"), 0.55));
  EXPECT_EQ(client->notifications().playingSoundCount(), playing);

  // The user's switches decide too.
  QuatrimaStateChanges off;
  // These are the user's own settings in the client state, separate from the account's
  // notification preferences, which the sign-out has just put back to on. Either can silence an
  // alert.
  off.desktopNotifications = false;
  off.appSounds = false;
  update(off);
  const std::size_t played = sounds->played.size();
  receive({{"type", "adminAnnouncement"}, {"title", "Üçüncü"}, {"body", "Duyuru"}});
  EXPECT_EQ(notifySendCalls().size(), 2u);
  EXPECT_EQ(sounds->played.size(), played);
}

TEST_F(AccountTest, PushCommandsNeedServerSupportAndASignedInUser) {
  // The push support announced in SetUp still holds after a sign-out, so the missing user is the
  // reason nothing is sent.
  receive({{"type", "loggedOut"}});
  client->notifications().requestNotificationPreferences();
  client->notifications().setPushForeground(false);
  test::pumpFor(20ms, time.get());
  EXPECT_EQ(server->countOfType("getNotificationPreferences"), 0u);
  EXPECT_EQ(server->countOfType("pushForeground"), 0u);
}

}  // namespace
}  // namespace quatrima
