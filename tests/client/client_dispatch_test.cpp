// The dispatcher's table and notification rule, and the session messages it handles itself.
// Frames are handed straight to the dispatcher; a socket is used only where a reply matters.
#include <set>
#include <sstream>

#include "app/build_config.h"

#include "app/services/client/core/client_core.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/voice/voice_module.h"
#include "tests/client/client_fixture.h"
#include "toolkit/async/unhandled_error.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// The build's own version with one of its dotted parts raised by one (0: major) and the parts
// after it dropped or zeroed, as `suffix` says.
std::string raisedVersion(std::size_t part, const std::string& suffix = "") {
  // Splits the version at its dots. std::stol reads leading digits and ignores what follows, but
  // throws for a part that does not begin with a number.
  std::vector<long> parts;
  std::stringstream text(build_config::kAppVersion);
  for (std::string piece; std::getline(text, piece, '.');) parts.push_back(std::stol(piece));
  std::string result;
  // Copies the parts up to `part` and raises that one. For a version 1.4.2, part 1 gives "1.5.0",
  // and with the suffix "-beta" it gives "1.5-beta". `part` must be smaller than the number of
  // parts, since the index is not checked.
  for (std::size_t i = 0; i <= part; ++i) {
    if (i > 0) result += '.';
    result += std::to_string(i == part ? parts[i] + 1 : parts[i]);
  }
  // Zeros fill the dropped places only when there is no suffix, because the condition on `suffix`
  // is part of the loop's own test.
  for (std::size_t i = part + 1; i < parts.size() && suffix.empty(); ++i) result += ".0";
  return result + suffix;
}

class DispatchTest : public ClientTest {
 protected:
  // Starts the client without connecting it, so connected() begins false and a welcome frame
  // handed in by a test is what turns it on.
  void SetUp() override { startClient(); }

  void receive(const json& frame) { Access::receive(*client, frame); }
  void update(const QuatrimaStateChanges& changes) { Access::update(*client, changes); }
};

TEST_F(DispatchTest, RoutesEveryServerMessageTypeExactlyOnce) {
  const std::set<std::string> expected = {
      // Session.
      "welcome", "authSuccess", "heartbeatAck", "updatePolicyChanged", "updateRequired", "iceServers",
      "clientReportAccepted", "error", "loggedOut", "sessionRevoked", "accountDeleted", "accountBanned",
      // Account, security and notifications.
      "registrationCodeSent", "passwordResetRequested", "passwordResetSuccess", "twoFactorRequired",
      "twoFactorEmailCodeSent", "twoFactorStatus", "twoFactorAccountEmailCodeSent", "twoFactorSetup",
      "twoFactorEnabled", "twoFactorDisabled", "accountSessionList", "securityActionSuccess", "accountUpdated",
      "accountSafety", "accountWarning", "accountMuted", "profileUpdated", "profileChanged", "reportSubmitted",
      "privacyNoticeStatus", "pushDeviceRegistered", "notificationPreferences", "adminAnnouncement",
      // Friends, direct messages, activity.
      "friendList", "userSuggestions", "friendMessageList", "friendMessage", "appActivityChanged",
      // Rooms, channels, members.
      "roomList", "roomJoined", "roomArchived", "roomClosed", "roomModerationUpdated", "roomOwnershipTransferred",
      "kicked", "banned", "channels", "memberList", "roster", "memberPermissionsUpdated",
      "invisibleVoicePreferenceUpdated", "tournamentTalk",
      // Room chat.
      "messageList", "message", "messageUpdated", "messageDeleted", "messagePinned", "messageReactions",
      "messageAccepted", "messageRejected",
      // Voice, screens, calls.
      "channelJoined", "voicePullRequested", "channelLeft", "speaking", "signal", "screenShareStarted",
      "screenShareViewers", "friendCallIncoming", "friendCallOutgoing", "friendCallAccepted", "friendCallRejected",
      "friendCallEnded", "friendSignal",
      // Files, listening, sound stage, remote control, remote game.
      "fileOffer", "fileOfferResponse", "fileSignal", "fileTransferCancelled", "channelFileShareList",
      "channelFileShareAdded", "channelFileShareRemoved", "channelFileDownloadRequest", "channelListeningState",
      "youtubeSearchResults", "youtubeSearchError", "channelListeningControlRequestSent",
      "channelListeningControlRequestResult", "soundStagePlay", "soundStageClips", "soundStagePermission",
      "soundStageImportSuccess", "remoteControlIncoming", "remoteControlOutgoing", "remoteControlAccepted",
      "remoteControlRejected", "remoteControlCancelled", "remoteControlSignal", "remoteControlEnded",
      "remoteGameDevices", "remoteGameCommand", "remoteGameCommandResult",
      // End-to-end keys.
      "e2eKeys", "e2eKeyChanged", "e2eKeyBackup", "e2eKeyPublished", "channelKeys", "channelEpochCreated",
      "channelKeysChanged", "channelKeyRequest"};
  // A set swallows repeats, so this count catches a type listed twice above. A new message type
  // needs its name in the list and both numbers raised.
  ASSERT_EQ(expected.size(), 110u);
  const auto types = Access::handledTypes(*client);
  // Compares in both directions: a type without a handler and a handler nobody listed fail alike.
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()), expected);
  // Checked on the list itself, because the set built above would hide a type registered twice.
  EXPECT_EQ(types.size(), 110u);
}

TEST_F(DispatchTest, EveryObjectFrameNotifiesOnceExceptSpeaking) {
  // Each frame holds nothing but its type, so the rule must hold for handlers that find no data,
  // and even for a type that has no handler.
  for (const char* type : {"signal", "roomJoined", "messageAccepted", "e2eKeys", "heartbeatAck", "unknownType"}) {
    notifications = 0;
    receive({{"type", type}});
    EXPECT_EQ(notifications, 1) << type;
  }
  notifications = 0;
  // The exception: this frame is complete, so the missing notification comes from its type and not
  // from bad data.
  receive({{"type", "speaking"}, {"clientId", "c2"}, {"speaking", true}});
  EXPECT_EQ(notifications, 0);
}

TEST_F(DispatchTest, AHandlerThatFailsEndsItsFrameWithoutANotification) {
  std::vector<std::exception_ptr> reported;
  // Collects the reported error, so the test can show that a failing handler is not silent. The
  // lambda refers to the local `reported`, so the handler has to be taken away again before the
  // test ends.
  qtk::setUnhandledErrorHandler([&](std::exception_ptr error) { reported.push_back(error); });
  // The server list is valid and the expiry is not. The handler stores the list first and fails on
  // "soon", so half of its work is done when it stops.
  receive({{"type", "iceServers"}, {"iceServers", json::array({{{"urls", "stun:a"}}})}, {"expiresAt", "soon"}});
  qtk::setUnhandledErrorHandler({});
  EXPECT_EQ(notifications, 0);
  // Reported exactly once, while the exception does not reach the caller of receive.
  EXPECT_EQ(reported.size(), 1u);
  // What the handler did before the failure stays.
  EXPECT_EQ(client->state().iceServers().size(), 1u);

  receive({{"type", "iceServers"}, {"iceServers", json::array()}, {"expiresAt", 1750000123.9}});
  // The fraction of a second is cut off, not rounded.
  EXPECT_EQ(client->voice().iceExpiresAt(), 1750000123);
  // A frame without an expiry resets the value to 0; the old time must not be applied to a new
  // frame.
  receive({{"type", "iceServers"}});
  EXPECT_EQ(client->voice().iceExpiresAt(), 0);
}

TEST_F(DispatchTest, AFrameNestedTooDeepIsDroppedWithARecordAndLaterFramesGoOn) {
  // 75,000 levels in the type, the user's display name and the ICE server list: reading any of
  // them recursively would overflow the stack.
  const std::string deep = std::string(75000, '[') + std::string(75000, ']');
  for (const std::string& raw :
       {R"({"type":)" + deep + "}",
        R"({"type":"authSuccess","token":"t","user":{"id":"u1","displayName":)" + deep + "}}",
        R"({"type":"welcome","clientId":"c9","iceServers":[{"urls":)" + deep + "}]}"}) {
    notifications = 0;
    // Passes raw text because the limit has to act while the text is read; `receive` takes a frame
    // that is already parsed.
    Access::receiveText(*client, raw);
    EXPECT_EQ(notifications, 0);
  }
  // The second and third frames are sound apart from the one deep value. That neither the user nor
  // the connection was set shows that the whole frame is dropped, not just the field.
  EXPECT_FALSE(client->state().user().has_value());
  EXPECT_FALSE(client->state().connected());
  // Counts the log records by their text, so other events in the log do not disturb the number.
  // One record is expected for each of the three frames.
  const auto refused = [&] {
    const auto events = log.recentEvents();
    return std::count_if(events.begin(), events.end(),
                         [](const auto& event) { return event.message == "Sunucudan gelen bir mesaj reddedildi."; });
  };
  EXPECT_TRUE(pumpUntil([&] { return refused() == 3; }));

  // Text that is no JSON at all leaves no trace; the next good frame is handled as ever.
  const std::size_t eventsBefore = log.recentEvents().size();
  Access::receiveText(*client, "{not json");
  // Waits a little before comparing, since a record may reach the log after the call has returned.
  test::pumpFor(std::chrono::milliseconds(10));
  EXPECT_EQ(log.recentEvents().size(), eventsBefore);
  receive(test::FakeServer::welcomeFrame());
  EXPECT_TRUE(client->state().connected());
}

TEST_F(DispatchTest, WelcomeReadsTheAnimatedAvatarLimit) {
  struct Case {
    json value;
    std::int64_t expected;
  };
  // The default is 2097152 bytes (2 * 1024 * 1024) and the upper limit 10485760 (10 * 1024 *
  // 1024). Missing, zero, negative, fractional and unreadable values give the default; "4096" as
  // text is accepted; 20000000 is lowered to the limit, and the limit itself passes unchanged.
  // There is no lower limit beyond being positive, so 1 stays 1.
  const Case cases[] = {{nullptr, 2097152},  {0, 2097152},        {-5, 2097152},    {"abc", 2097152},
                        {1.5, 2097152},      {1, 1},              {"4096", 4096},   {20000000, 10485760},
                        {10485760, 10485760}};
  for (const Case& c : cases) {
    json capabilities = json::object();
    // A null in the table stands for a welcome without the key; no null is sent.
    if (!c.value.is_null()) capabilities["profileGifMaxBytes"] = c.value;
    receive({{"type", "welcome"}, {"capabilities", capabilities}});
    EXPECT_EQ(client->capabilities().profileGifMaxBytes, c.expected) << c.value.dump();
  }
}

TEST_F(DispatchTest, WelcomeSetsTheConnectionAndItsCapabilities) {
  receive({{"type", "welcome"},
           {"capabilities",
            {{"reliableMessages", true}, {"adminOperations", "true"}, {"pushNotifications", true}, {"heartbeat", true}}},
           {"iceServers", json::array({{{"urls", "stun:a"}}, "not an object"})}});
  EXPECT_TRUE(client->state().connected());
  EXPECT_EQ(client->state().status(), "Giriş yapabilirsiniz.");
  EXPECT_EQ(client->state().clientId(), "");
  // The string in the list is skipped and the one real entry kept, so a bad entry does not cost
  // the client its other servers.
  EXPECT_EQ(client->state().iceServers().size(), 1u);
  EXPECT_EQ(client->session().serverVersion(), "unknown");
  EXPECT_TRUE(client->capabilities().reliableMessages);
  EXPECT_FALSE(client->capabilities().adminOperations);  // only the literal true counts
  EXPECT_EQ(client->notifications().pushStatus(), "Sunucuda FCM anahtarı henüz yapılandırılmadı.");
  EXPECT_TRUE(Access::heartbeatRequired(*client));
  EXPECT_FALSE(client->connectionLost());
}

TEST_F(DispatchTest, TheUpdatePolicyForcesAnUpdateOnlyBelowTheMinimumVersion) {
  struct Case {
    json policy;
    bool forced;
  };
  // An update is forced when the flag is set and this build is older than the minimum. An empty
  // minimum, a minimum equal to the build, or a higher one without the flag does not force it. The
  // last two cases raise the third and the second part; the "-beta" ending must not stop the
  // comparison.
  const Case cases[] = {{{{"forceUpdate", true}, {"minimumVersion", ""}}, false},
                        {{{"forceUpdate", true}, {"minimumVersion", build_config::kAppVersion}}, false},
                        {{{"forceUpdate", false}, {"minimumVersion", raisedVersion(0)}}, false},
                        {{{"forceUpdate", true}, {"minimumVersion", raisedVersion(2)}}, true},
                        {{{"forceUpdate", true}, {"minimumVersion", raisedVersion(1, "-beta")}}, true}};
  for (const Case& c : cases) {
    receive({{"type", "updatePolicyChanged"}, {"updatePolicy", c.policy}});
    EXPECT_EQ(client->session().forceUpdateRequired(), c.forced) << c.policy.dump();
  }
  const std::string next = raisedVersion(2);
  // The spaces around the version are removed before it goes into the sentence, which is shown
  // both as the required-update message and as the status line.
  receive({{"type", "updatePolicyChanged"}, {"updatePolicy", {{"forceUpdate", true}, {"minimumVersion", " " + next + " "}}}});
  const std::string text = "Devam etmek için QUATRIMA " + next + " veya daha yeni bir sürüme güncellemelisiniz.";
  EXPECT_EQ(client->session().requiredUpdateMessage(), text);
  EXPECT_EQ(client->state().status(), text);

  // A bare updateRequired still forces the update, but its missing text replaces the earlier
  // sentence with an empty one.
  receive({{"type", "updateRequired"}});
  EXPECT_TRUE(client->session().forceUpdateRequired());
  EXPECT_EQ(client->session().requiredUpdateMessage(), "");
  EXPECT_EQ(client->state().status(), "");
}

TEST_F(DispatchTest, AuthSuccessKeepsWhatItDoesNotCarry) {
  receive({{"type", "authSuccess"}, {"token", "t1"}, {"user", {{"id", "u1"}}}, {"recoveryCode", "R-1"}});
  EXPECT_EQ(Access::sessionToken(*client), "t1");
  EXPECT_EQ(client->state().recoveryCode(), "R-1");
  // An empty token counts as not sent. Overwriting "t1" with it would leave the client signed in
  // without the token it needs to resume the session.
  receive({{"type", "authSuccess"}, {"token", ""}, {"user", {{"id", "u1"}}}});
  EXPECT_EQ(Access::sessionToken(*client), "t1");
  EXPECT_EQ(client->state().recoveryCode(), "R-1");
  // The frame has just "id"; the user id is filled from it.
  EXPECT_EQ(client->state().user()->userId, "u1");
}

TEST_F(DispatchTest, ErrorsShowTheirTextAndEndWhatTheyConcern) {
  // An archive refusal replaces the server's text only while an archive request waits.
  receive({{"type", "error"}, {"code", "room_access_denied"}, {"message", "Erişim yok."}});
  EXPECT_EQ(client->state().status(), "Erişim yok.");
  // Puts in a waiting archive request directly, so that the same error frame now answers it.
  Access::pendingArchiveRequests(*client).push_back({"ROOM001", false});
  receive({{"type", "error"}, {"code", "room_access_denied"}, {"message", "Erişim yok."}});
  EXPECT_EQ(client->state().status(), "Bu odayı arşivleyemezsiniz.");
  EXPECT_EQ(client->rooms().roomArchiveNotice(), "Bu odayı arşivleyemezsiniz.");
  // The refusal uses up the request. Were it left waiting, the next unrelated access error would
  // be shown as an archive refusal too.
  EXPECT_TRUE(Access::pendingArchiveRequests(*client).empty());

  // The sign-in password survives an error that answers the sign-in only during a two-factor
  // sign-in.
  client->session().login("ayse", "secret");
  // Switches the flag through the state, so the two error frames below differ in whether a
  // two-factor sign-in is under way.
  QuatrimaStateChanges twoFactor;
  twoFactor.twoFactorRequired = true;
  update(twoFactor);
  receive({{"type", "error"}, {"code", "invalid_code"}});
  EXPECT_EQ(Access::signInPassword(*client), "secret");
  twoFactor.twoFactorRequired = false;
  update(twoFactor);
  receive({{"type", "error"}, {"code", "invalid_password"}});
  EXPECT_FALSE(Access::signInPassword(*client).has_value());
  // The frame had no message, so the general text appears.
  EXPECT_EQ(client->state().status(), "Hata");

  // A refused voice join leaves a joined channel joined.
  QuatrimaStateChanges inVoice;
  inVoice.voiceChannelId = "voice-1";
  update(inVoice);
  receive({{"type", "error"}, {"code", "voice_capacity"}, {"message", "Kanal dolu."}});
  // Just the channel id was set above, so the handler itself derives "connected" from the channel
  // still held. Falling back to a disconnected status would contradict the channel id that
  // remains.
  EXPECT_EQ(client->state().voiceStatus(), VoiceStatus::connected);
  EXPECT_EQ(client->state().voiceChannelId(), "voice-1");

  // A waiting account deletion ends with the text of its codes.
  qtk::Completer<std::optional<std::string>> deletion;
  // The completer given to the client and the local one share a single result, which is why the
  // future read below sees the client's answer.
  Access::accountDeletion(*client) = deletion;
  receive({{"type", "error"}, {"code", "rate_limited"}, {"message", "Çok fazla deneme."}});
  ASSERT_TRUE(deletion.future().isReady());
  EXPECT_EQ(deletion.future().get(), "Çok fazla deneme.");
  // The finished request must be removed, or the single-flight rule would hand its old answer to
  // the next deletion.
  EXPECT_FALSE(Access::accountDeletion(*client).has_value());
}

TEST_F(DispatchTest, AnExpiredSessionClearsTheUserTheRoomAndTheToken) {
  receive({{"type", "welcome"}});
  receive({{"type", "authSuccess"}, {"token", "t1"}, {"user", {{"id", "u1"}}}});
  QuatrimaStateChanges room;
  // Puts the client in a room with the home page hidden, so the checks below show that both are
  // undone.
  room.currentRoomId = "ROOM001";
  room.homeVisible = false;
  update(room);
  receive({{"type", "error"}, {"code", "session_expired"}, {"message", "Oturumun sona erdi."}});
  EXPECT_FALSE(client->state().user().has_value());
  EXPECT_FALSE(client->state().currentRoomId().has_value());
  EXPECT_TRUE(client->state().homeVisible());
  // An expired session ends the sign-in and not the connection: the user can sign in again on the
  // same socket.
  EXPECT_TRUE(client->state().connected());
  EXPECT_EQ(client->state().status(), "Oturumun sona erdi.");
  EXPECT_TRUE(Access::sessionToken(*client).empty());
  // The token is gone from memory at once, but its removal from the secret store finishes later
  // and is waited for. A token left there would be used at the next start.
  ASSERT_TRUE(pumpUntil([&] { return secrets->entries().count("quatrima_session") == 0; }));
}

TEST_F(DispatchTest, SessionEndsKeepOnlyTheConnection) {
  struct Case {
    json frame;
    const char* status;
  };
  // One frame brings its own message and shows it; the other three fall back to a text of their
  // own, which tells the user how the session ended.
  const Case cases[] = {{{{"type", "loggedOut"}}, "Çıkış yapıldı."},
                        {{{"type", "sessionRevoked"}}, "Oturum kapatıldı."},
                        {{{"type", "accountDeleted"}, {"message", "Hesap silindi."}}, "Hesap silindi."},
                        {{{"type", "accountBanned"}}, "Hesabınız yasaklandı."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.dump());
    // Every round connects and signs in anew, since the case before has just ended the session.
    receive(test::FakeServer::welcomeFrame());
    receive({{"type", "authSuccess"}, {"token", "t1"}, {"user", {{"id", "u1"}}}});
    // Without a signed-in user the checks after the frame would pass even if it did nothing.
    ASSERT_TRUE(client->state().user().has_value());
    receive(c.frame);
    EXPECT_FALSE(client->state().user().has_value());
    EXPECT_TRUE(client->state().connected());
    EXPECT_EQ(client->state().status(), c.status);
    EXPECT_TRUE(Access::sessionToken(*client).empty());
    EXPECT_FALSE(client->e2e().sessionStarted());
  }
}

TEST_F(DispatchTest, APrivacyNoticeIsPendingOnlyForAKnownNewVersionWhileSignedIn) {
  EXPECT_FALSE(client->privacyNoticePending());
  receive({{"type", "welcome"}, {"privacyNoticeVersion", "2024-06"}});
  receive({{"type", "authSuccess"}, {"token", "t1"}, {"user", {{"id", "u1"}}}});
  EXPECT_FALSE(client->privacyNoticePending());  // status not known yet
  // Sets the status as known with nothing acknowledged. This is the step that makes the notice
  // pending: until the status is known, an already acknowledged notice could be shown again by
  // mistake.
  Access::setPrivacyNoticeStatus(*client, true, "");
  EXPECT_TRUE(client->privacyNoticePending());
  Access::setPrivacyNoticeStatus(*client, true, "2024-06");
  EXPECT_FALSE(client->privacyNoticePending());
  // With no published version there is nothing to acknowledge, so a known status and an empty
  // acknowledgement do not make it pending.
  Access::setPrivacyNoticeVersion(*client, "");
  Access::setPrivacyNoticeStatus(*client, true, "");
  EXPECT_FALSE(client->privacyNoticePending());
}

}  // namespace
}  // namespace quatrima
