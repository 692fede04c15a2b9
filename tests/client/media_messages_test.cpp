// The voice, screen-share, call, file, listening, sound-stage, remote-control and remote-game
// messages: what each one changes, which neighbour service it calls with which arguments, which
// desktop notification and sound it asks for, and how often the screens are notified. The
// neighbour services and the alerts are recording doubles; sends go to the fake server.
#include <set>

#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/voice/voice_module.h"
#include "tests/client/client_fixture.h"
#include "tests/support/media_doubles.h"
#include "toolkit/async/unhandled_error.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;
using test::CallLog;
using test::RecordedCall;

// Used as "from", "target", "peer" and "user". "client-7" is the connection and "u7" the account;
// the signed-in client itself is "client-1".
const json kCaller = {{"id", "client-7"}, {"userId", "u7"}, {"name", "Ayşe"}};
// The form in which the doubles log that caller after the client has read the frame: these three
// fields and no others.
const json kCallerRecorded = {{"id", "client-7"}, {"userId", "u7"}, {"name", "Ayşe"}};
// The outer "candidate" is an object whose own "candidate" is the text line. The "friendSignal"
// row expects it to reach the engine unchanged at this nesting.
const json kCallCandidate = {{"candidate", {{"candidate", "candidate:1 1 UDP 1 127.0.0.1 5000 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}};

// notice and sound build the entries the alerts double leaves, so alerts can stand in the same
// expected list as service calls.
RecordedCall notice(const std::string& title, const std::string& body) { return {"notify", {title, body}}; }
RecordedCall sound(const char* asset, double volume) { return {"sound", {asset, volume}}; }

// All doubles write to one log, so a comparison also fixes the order across services: for an
// accepted call, startFriendCallSession comes before the connected sound. receive() adds the
// number of state notifications.
class MediaMessagesTest : public ClientTest {
 public:
  // The table's checks read the client and the server.
  using ClientTest::client;
  using ClientTest::server;

 protected:
  // A signed-in client in room "ROOM1", text channel "text-1", voice channel "voice-1", with
  // remote game control on and a music search for "lofi" running.
  void SetUp() override {
    ASSERT_TRUE(startSignedIn());
    Access::attachMediaServices(*client, media, files, remote, alerts);
    enterRoom("ROOM1", "text-1", "voice-1");
    // "voice-2" is the channel that joins and pulls aim at. An id missing from this list, such as
    // "voice-9", counts as a channel of another room.
    std::vector<ChannelInfo> channels(3);
    channels[0].id = "text-1";
    channels[1].id = "voice-1";
    channels[2].id = "voice-2";
    QuatrimaStateChanges changes;
    changes.channels = ChannelInfoList(std::move(channels));
    // With this off, a "remoteGameCommand" frame is answered with a denial and does not reach the
    // remote-desktop double.
    changes.remoteGameControlEnabled = true;
    // Answers are matched against this query, and loading starts as true so that a check can see
    // an answer end it.
    changes.youtubeSearchQuery = "lofi";
    changes.youtubeSearchLoading = true;
    Access::update(*client, changes);
  }

  // The client goes first: its dispose still calls the doubles.
  void TearDown() override { client.reset(); }

  // Hands `frame` to the dispatcher; returns how many notifications followed.
  int receive(const json& frame) {
    // The difference covers just this dispatch. Nothing is pumped here afterwards, so frames the
    // handler sends may not have reached the server yet; serverGot waits for those.
    const int before = notifications;
    Access::receive(*client, frame);
    return notifications - before;
  }

  // Public for the table's checks.
 public:
  // Waits up to two seconds and accepts any frame of that type still in the server's log. Clear
  // the log first where an earlier one could match.
  bool serverGot(const std::string& type) {
    return pumpUntil([&] { return server->countOfType(type) > 0; }, std::chrono::seconds(2));
  }

  const QuatrimaState& state() { return client->state(); }
  DesktopToolsModule& tools() { return client->desktopTools(); }

 protected:
  CallLog recorded;
  test::RecordingVoiceMedia media{recorded};
  test::RecordingFileTransfers files{recorded};
  test::RecordingRemoteDesktop remote{recorded};
  test::RecordingAlerts alerts{recorded};
};

// One row of the table: `before` prepares the state, then `frame` alone is measured. `calls` is
// the complete expected log in order, so an empty list demands that no service or alert is
// touched.
struct MessageCase {
  std::string name;
  std::vector<json> before;  // frames handled first, whose calls are not counted
  json frame;
  CallLog calls;
  // An exact number, not a minimum: "speaking" gives 0, and frames such as "soundStagePermission"
  // give 2.
  int notifyCount = 1;
  // Runs after the counts and calls are compared; left empty where those say everything.
  std::function<void(MediaMessagesTest&)> check;
};

// The rows are built without a fixture, so their checks take the running test as an argument
// instead of capturing it.
std::vector<MessageCase> messageCases() {
  const json file = {{"type", "x"}, {"transferId", "t1"}};
  // `frame` is taken by value, so the shared `file` stays as it is. whole("fileOffer", file)
  // replaces the type "x" and keeps transferId "t1"; the file rows then expect the service to get
  // that entire frame.
  const auto whole = [](const char* type, json frame) {
    frame["type"] = type;
    return frame;
  };
  const json offer = whole("fileOffer", file);
  const json response = whole("fileOfferResponse", file);
  const json fileSignal = whole("fileSignal", file);
  const json cancelled = whole("fileTransferCancelled", file);
  const json download = whole("channelFileDownloadRequest", file);
  const json stagePlay = {{"type", "soundStagePlay"}, {"channelId", "voice-1"}, {"clipId", "k1"}};
  const json gameCommand = {{"type", "remoteGameCommand"}, {"commandId", "g1"}, {"action", "jump"}};
  const json joined = {{"type", "channelJoined"}, {"channelId", "voice-2"}};
  // Carries no "mode". The "remoteControlAccepted" row shows that this client may then take the
  // role "controller".
  const json outgoingControl = {{"type", "remoteControlOutgoing"}, {"requestId", "r2"}, {"target", kCaller}};
  json outgoingWithAttempts = outgoingControl;
  // A separate copy, so the rows that use outgoingControl as preparation run without a count of
  // remaining attempts.
  outgoingWithAttempts["attemptsRemaining"] = 2;
  return {
      // Voice.
      {"channelJoined", {}, joined, {{"acceptVoiceChannel", joined}}, 1,
       [](MediaMessagesTest& t) { EXPECT_FALSE(t.state().tournamentTalkBannerTarget()); }},
      {"voicePullRequested", {}, {{"type", "voicePullRequested"}, {"channelId", "voice-2"}, {"message", " Taşındın "}},
       {{"joinVoice", {"voice-2"}}}, 1, [](MediaMessagesTest& t) { EXPECT_EQ(t.state().status(), "Taşındın"); }},
      {"channelLeft", {}, {{"type", "channelLeft"}, {"message", "Kanaldan çıkarıldın."}},
       {{"stopVoiceLocal", {false, false}}}, 1,
       [](MediaMessagesTest& t) { EXPECT_EQ(t.state().status(), "Kanaldan çıkarıldın."); }},
      {"speaking", {}, {{"type", "speaking"}, {"speaking", true}, {"channelId", "voice-1"}, {"clientId", "c2"}, {"userId", "u2"}},
       {{"applyServerSpeaking", {"c2", "u2", true}}}, 0, {}},
      {"signal", {}, {{"type", "signal"}, {"from", "c2"}, {"data", {{"description", {{"sdp", "v=0"}, {"type", "offer"}}}}}},
       {{"queueVoiceSignal", {"c2", {{"description", {{"sdp", "v=0"}, {"type", "offer"}}}}}}}, 1, {}},
      // Screen shares.
      {"screenShareStarted", {}, {{"type", "screenShareStarted"}, {"user", kCaller}},
       {notice("QUATRIMA yayını başladı", "Ayşe yayın başlattı."), sound("sounds/message.wav", 0.5)}, 1,
       [](MediaMessagesTest& t) {
         // The start is counted as an event even though the share itself is not kept.
         EXPECT_EQ(t.client->voice().screenShareEventSerial(), 1);
         // This server offers no screen subscriptions, so the share is not kept.
         EXPECT_TRUE(t.client->voice().remoteScreenShares().empty());
       }},
      {"screenShareViewers", {},
       {{"type", "screenShareViewers"}, {"broadcasterClientId", "client-1"}, {"viewers", {{{"id", "c2"}}, 4}},
        {"deliveryPeerIds", {"c2", 3, "c3"}}},
       {{"queueScreenSubscriberSync", json::array()}}, 1,
       [](MediaMessagesTest& t) {
         // The number 3 among the peer ids is skipped without losing its neighbours: {"c2", 3,
         // "c3"} leaves two ids.
         EXPECT_EQ(t.client->voice().screenDeliveryPeerIds(), (std::set<std::string>{"c2", "c3"}));
         // Likewise for the viewers: the entry 4 is no object and is dropped, which leaves "c2".
         // The map is keyed by the broadcaster's connection id.
         EXPECT_EQ(t.client->voice().screenShareViewers().at("client-1").size(), 1u);
       }},
      // Friend calls.
      {"friendCallIncoming", {}, {{"type", "friendCallIncoming"}, {"callId", "call-1"}, {"from", kCaller}},
       {notice("Gelen QUATRIMA aramasi", "Ayşe sizi ariyor."), sound("sounds/call_incoming.wav", 0.62)}, 1,
       [](MediaMessagesTest& t) {
         // The state takes the call id, the caller and the text from one frame, and the single
         // notification expected covers all three.
         EXPECT_EQ(t.state().incomingCallId(), "call-1");
         EXPECT_EQ(t.state().incomingCallFrom()->userId, "u7");
         EXPECT_EQ(t.state().callStatus(), "Gelen arama");
       }},
      {"friendCallOutgoing", {}, {{"type", "friendCallOutgoing"}, {"callId", "call-2"}, {"target", kCaller}},
       {sound("sounds/call_outgoing.wav", 0.48)}, 1,
       [](MediaMessagesTest& t) {
         // A placed call plays a sound but raises no desktop notification, unlike an incoming one.
         EXPECT_EQ(t.state().outgoingCallId(), "call-2");
         EXPECT_EQ(t.state().outgoingCallTarget()->name, "Ayşe");
         EXPECT_EQ(t.state().callStatus(), "Aranıyor…");
       }},
      {"friendCallAccepted", {}, {{"type", "friendCallAccepted"}, {"callId", "call-3"}, {"peer", kCaller}, {"initiator", true}},
       {{"startFriendCallSession", {"call-3", true, kCallerRecorded}}, sound("sounds/call_connected.wav", 0.58)}, 1, {}},
      {"friendCallRejected", {{{"type", "friendCallOutgoing"}, {"callId", "call-2"}, {"target", kCaller}}},
       {{"type", "friendCallRejected"}}, {}, 1,
       [](MediaMessagesTest& t) {
         // The frame has no message, so the default text is used, in the status line as well as in
         // the call status. The call placed in `before` is gone afterwards.
         EXPECT_EQ(t.state().status(), "Arama reddedildi.");
         EXPECT_EQ(t.state().callStatus(), "Arama reddedildi.");
         EXPECT_FALSE(t.state().outgoingCallId());
       }},
      {"friendCallEnded", {}, {{"type", "friendCallEnded"}}, {{"closeFriendCallSession", {false, "Özel görüşme sona erdi."}}}, 1, {}},
      {"friendSignal", {}, {{"type", "friendSignal"}, {"callId", "call-3"}, {"from", "c7"}, {"data", kCallCandidate}},
       {{"receiveFriendCallSignal", {"call-3", "c7", kCallCandidate}}}, 1, {}},
      // Files.
      {"fileOffer", {}, offer, {{"receiveLiveFileOffer", offer}}, 1, {}},
      {"fileOfferResponse", {}, response, {{"receiveLiveFileOfferResponse", response}}, 1, {}},
      {"fileSignal", {}, fileSignal, {{"receiveLiveFileSignal", fileSignal}}, 1, {}},
      {"fileTransferCancelled", {}, cancelled, {{"receiveLiveFileCancelled", cancelled}}, 1, {}},
      {"channelFileDownloadRequest", {}, download, {{"receiveChannelFileDownloadRequest", download}}, 1, {}},
      {"channelFileShareList", {},
       {{"type", "channelFileShareList"}, {"channelId", "text-1"}, {"shares", {{{"id", "s1"}, {"channelId", "text-1"}}, "x"}}},
       {}, 1, [](MediaMessagesTest& t) { EXPECT_EQ(t.state().channelFileShares().size(), 1u); }},
      {"channelFileShareAdded",
       {{{"type", "channelFileShareList"}, {"channelId", "text-1"},
         {"shares", {{{"id", "s1"}, {"channelId", "text-1"}, {"fileName", "a"}}, {{"id", "s2"}, {"channelId", "text-1"}}}}}},
       {{"type", "channelFileShareAdded"}, {"share", {{"id", "s1"}, {"channelId", "text-1"}, {"fileName", "b"}}}}, {}, 1,
       [](MediaMessagesTest& t) {
         // A share listed again moves to the end with its new details.
         const auto& shares = t.state().channelFileShares();
         // ASSERT ends the check here on a wrong size, before the elements are read by index.
         ASSERT_EQ(shares.size(), 2u);
         EXPECT_EQ(shares[0].id, "s2");
         EXPECT_EQ(shares[1].fileName, "b");
       }},
      {"channelFileShareRemoved",
       {{{"type", "channelFileShareList"}, {"channelId", "text-1"}, {"shares", {{{"id", "s1"}, {"channelId", "text-1"}}}}}},
       {{"type", "channelFileShareRemoved"}, {"shareId", "s1"}}, {}, 1,
       [](MediaMessagesTest& t) { EXPECT_TRUE(t.state().channelFileShares().empty()); }},
      // Listening and music search.
      {"channelListeningState", {}, {{"type", "channelListeningState"}, {"channelId", "voice-1"}, {"state", {{"playing", true}}}},
       {}, 1,
       [](MediaMessagesTest& t) {
         const json& listening = t.state().channelListening().value();
         EXPECT_EQ(listening["playing"], true);
         // "_receivedAt" is not in the frame: the client adds its own clock time in milliseconds,
         // which is why the system clock is read here for comparison.
         const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
         ASSERT_TRUE(listening["_receivedAt"].is_number_integer());
         // The client's stamp was taken a little earlier than `now`, so equality cannot be
         // expected; five seconds either way are allowed.
         EXPECT_NEAR(static_cast<double>(listening["_receivedAt"].get<std::int64_t>()), static_cast<double>(now), 5000.0);
       }},
      {"youtubeSearchResults", {}, {{"type", "youtubeSearchResults"}, {"query", " lofi "}, {"results", {{{"id", "v1"}}, "v2"}}},
       {}, 1,
       [](MediaMessagesTest& t) {
         // The frame's query is " lofi " with spaces around it, and it still counts as the answer
         // to the running search "lofi".
         EXPECT_FALSE(t.state().youtubeSearchLoading());
         // Both result forms are kept, the object with an id and the bare string "v2".
         EXPECT_EQ(t.state().youtubeSearchResults().size(), 2u);
       }},
      {"youtubeSearchError", {}, {{"type", "youtubeSearchError"}, {"query", "lofi"}}, {}, 1,
       [](MediaMessagesTest& t) {
         // This frame has the running query but no message, so the search ends and a default text
         // is shown.
         EXPECT_FALSE(t.state().youtubeSearchLoading());
         EXPECT_EQ(t.state().status(), "YouTube araması tamamlanamadı.");
       }},
      {"channelListeningControlRequestSent", {}, {{"type", "channelListeningControlRequestSent"}}, {}, 2,
       [](MediaMessagesTest& t) { EXPECT_EQ(t.state().status(), "Ortak Dinleme isteği güncellendi."); }},
      {"channelListeningControlRequestResult", {}, {{"type", "channelListeningControlRequestResult"}, {"message", "Kabul edildi."}},
       {}, 2, [](MediaMessagesTest& t) { EXPECT_EQ(t.state().status(), "Kabul edildi."); }},
      // Sound stage.
      {"soundStagePlay", {}, stagePlay, {{"playIncomingSoundStage", stagePlay}}, 1, {}},
      {"soundStageClips", {}, {{"type", "soundStageClips"}, {"channelId", "voice-1"}, {"clips", {{{"id", "k1"}}}}}, {}, 1,
       [](MediaMessagesTest& t) { EXPECT_EQ(t.state().soundStageClips().size(), 1u); }},
      {"soundStagePermission", {}, {{"type", "soundStagePermission"}, {"allowed", true}}, {}, 2,
       [](MediaMessagesTest& t) { EXPECT_EQ(t.state().status(), "Ses Sahnesi oynatma yetkiniz açıldı."); }},
      {"soundStageImportSuccess", {}, {{"type", "soundStageImportSuccess"}}, {}, 2,
       [](MediaMessagesTest& t) {
         // The frame carries neither text nor channel. The status is a default text, and the clip
         // list is requested for the voice channel the client is in, "voice-1".
         EXPECT_EQ(t.state().status(), "YouTube sesi başarıyla içe aktarıldı.");
         EXPECT_EQ(t.client->files().soundStageTransferSerial(), 1);
         // The request travels over the connection, so it has to be awaited before the first frame
         // can be indexed.
         ASSERT_TRUE(t.serverGot("listSoundStageClips"));
         EXPECT_EQ(t.server->framesOfType("listSoundStageClips")[0]["channelId"], "voice-1");
       }},
      // Remote control.
      {"remoteControlIncoming", {},
       {{"type", "remoteControlIncoming"}, {"requestId", "r1"}, {"mode", "control_target"}, {"from", kCaller}},
       {notice("QUATRIMA uzaktan kontrol isteği", "Ayşe bilgisayarınızı kontrol etmek istiyor."),
        sound("sounds/call_incoming.wav", 0.62)},
       1, [](MediaMessagesTest& t) { EXPECT_EQ(t.tools().incomingRemoteControlRequest()->requestId, "r1"); }},
      {"remoteControlOutgoing", {}, outgoingWithAttempts, {}, 1,
       [](MediaMessagesTest& t) { EXPECT_EQ(t.tools().outgoingRemoteControlRequest()->user.userId, "u7"); }},
      {"remoteControlAccepted", {outgoingControl},
       {{"type", "remoteControlAccepted"}, {"sessionId", "rc1"}, {"role", "controller"}, {"peer", kCaller}, {"initiator", true}},
       {{"startRemoteControlSession", {true, kCallerRecorded, "controller", "rc1", "friend"}}}, 1,
       [](MediaMessagesTest& t) { EXPECT_FALSE(t.tools().outgoingRemoteControlRequest()); }},
      {"remoteControlRejected", {outgoingControl},
       {{"type", "remoteControlRejected"}, {"reason", "rejected"}, {"attemptsRemaining", 2}},
       {notice("QUATRIMA uzaktan kontrol", "Uzaktan kontrol isteği reddedildi. Kalan deneme: 2"),
        sound("sounds/message.wav", 0.45)},
       1,
       [](MediaMessagesTest& t) {
         // The remaining count of 2 is appended to the text, and the desktop notification of this
         // row carries the same string.
         EXPECT_EQ(t.state().status(), "Uzaktan kontrol isteği reddedildi. Kalan deneme: 2");
         // The request set up by `before` ends with the rejection, so it can no longer let a
         // session start.
         EXPECT_FALSE(t.tools().outgoingRemoteControlRequest());
         EXPECT_EQ(t.tools().remoteControlNoticeSerial(), 1);
       }},
      {"remoteControlCancelled", {outgoingControl}, {{"type", "remoteControlCancelled"}}, {}, 1,
       [](MediaMessagesTest& t) { EXPECT_FALSE(t.tools().outgoingRemoteControlRequest()); }},
      {"remoteControlSignal", {}, {{"type", "remoteControlSignal"}, {"sessionId", "rc1"}, {"from", "c7"}, {"data", {{"k", 1}}}},
       {{"receiveRemoteControlSignal", {"rc1", "c7", {{"k", 1}}}}}, 1, {}},
      {"remoteControlEnded", {}, {{"type", "remoteControlEnded"}},
       {{"closeRemoteControlSession", {false}}, notice("QUATRIMA uzaktan kontrol", "Uzaktan kontrol bağlantısı sona erdi."),
        sound("sounds/call_connected.wav", 0.48)},
       2, [](MediaMessagesTest& t) { EXPECT_EQ(t.state().status(), "Uzaktan kontrol bağlantısı sona erdi."); }},
      // Remote game controller.
      {"remoteGameDevices", {}, {{"type", "remoteGameDevices"}, {"devices", {{{"id", "d1"}}, 5}}}, {}, 1,
       [](MediaMessagesTest& t) { EXPECT_EQ(t.state().remoteGameDevices().size(), 1u); }},
      {"remoteGameCommand", {}, gameCommand, {{"handleRemoteGameCommand", gameCommand}}, 1, {}},
      {"remoteGameCommandResult", {{{"type", "remoteGameCommandResult"}}}, {{"type", "remoteGameCommandResult"}}, {}, 1,
       [](MediaMessagesTest& t) {
         // The same text twice still counts twice.
         EXPECT_EQ(t.state().remoteGameStatus(), "Oyun komutu işlendi.");
         EXPECT_EQ(t.state().remoteGameStatusSerial(), 2);
         ASSERT_TRUE(t.serverGot("listRemoteGameDevices"));
       }},
  };
}

// Adds the row parameter to the fixture. Every row is its own test with a new client, so rows need
// no clean-up between them.
class MediaMessageTable : public MediaMessagesTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MediaMessageTable, ChangesCallsAlertsAndNotifies) {
  const MessageCase& row = GetParam();
  for (const auto& frame : row.before) receive(frame);
  // Drops the calls of SetUp and of the `before` frames; the notifications of those frames are
  // ignored as well.
  recorded.clear();
  EXPECT_EQ(receive(row.frame), row.notifyCount);
  // Compared before the row's check, because a check may call serverGot, which pumps the event
  // loop and could let further calls in.
  EXPECT_EQ(recorded, row.calls);
  if (row.check) row.check(*this);
}

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
std::string messageCaseName(const ::testing::TestParamInfo<MessageCase>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryType, MediaMessageTable, ::testing::ValuesIn(messageCases()), messageCaseName);

// "speaking" true counts only in the own voice channel; false always applies. None notifies.
TEST_F(MediaMessagesTest, SpeakingAppliesOnlyInTheOwnChannelButStoppingAlways) {
  struct Case {
    bool inVoice;
    json frame;
    bool applied;
  };
  // A frame without a channel is taken as the own channel while in voice, so the third row
  // applies. The second has the same content but the client is in no voice channel.
  const std::vector<Case> cases = {
      {true, {{"speaking", true}, {"channelId", "voice-2"}, {"clientId", "c2"}}, false},
      {false, {{"speaking", true}, {"clientId", "c2"}}, false},
      {true, {{"speaking", true}, {"clientId", "c2"}}, true},
      {true, {{"speaking", false}, {"channelId", "voice-2"}, {"clientId", "c2"}}, true},
      {false, {{"speaking", false}, {"clientId", "c2"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.dump() + (c.inVoice ? " in voice" : " not in voice"));
    // The rows share a client and switch between in voice and not in voice. Each one sets its own
    // state, so the third is not affected by the second having left.
    if (!c.inVoice) Access::update(*client, QuatrimaStateChanges{.clearVoice = true});
    if (c.inVoice) enterRoom("ROOM1", "text-1", "voice-1");
    // Cleared after the voice state was set, so calls caused by entering the room are not counted
    // as speaking calls.
    recorded.clear();
    json frame = c.frame;
    // Added here because it is the same for all rows; the trace above shows just what varies.
    frame["type"] = "speaking";
    EXPECT_EQ(receive(frame), 0);
    EXPECT_EQ(recorded.size(), c.applied ? 1u : 0u);
  }
}

TEST_F(MediaMessagesTest, JoiningOrLeavingAVoiceChannelClearsTheTournamentTalkTarget) {
  // The target is set anew in each round, since the first frame has already cleared it.
  for (const char* type : {"channelJoined", "channelLeft"}) {
    SCOPED_TRACE(type);
    QuatrimaStateChanges talking;
    talking.tournamentTalkTarget = std::optional<std::string>{"A"};
    Access::update(*client, talking);
    receive({{"type", type}, {"channelId", "voice-2"}});
    EXPECT_FALSE(client->state().tournamentTalkTarget().has_value());
  }
}

TEST_F(MediaMessagesTest, OwnScreenShareAndMutedCallerStayQuiet) {
  json own = kCaller;
  // Only the connection id changes and the account stays "u7", so it is the match with "client-1"
  // that marks the share as the client's own.
  own["id"] = "client-1";
  // The handler still notifies the screens once, but the event serial stays at 0, where another
  // user's share raises it to 1.
  EXPECT_EQ(receive({{"type", "screenShareStarted"}, {"user", own}}), 1);
  EXPECT_EQ(client->voice().screenShareEventSerial(), 0);

  // Muting goes by account id, not by the connection "client-7". It silences notification and
  // sound, while the call still appears in the state.
  alerts.muted.insert("u7");
  receive({{"type", "friendCallIncoming"}, {"callId", "call-1"}, {"from", kCaller}});
  EXPECT_EQ(state().incomingCallId(), "call-1");
  // `recorded` is not cleared in this test, so this covers the own screen share as well as the
  // muted call.
  EXPECT_TRUE(recorded.empty());
}

TEST_F(MediaMessagesTest, SharesAreKeptWhenTheServerOffersScreenSubscriptions) {
  // Recreate the session on a server that offers them.
  client.reset();
  ASSERT_TRUE(startSignedIn({{"screenSubscriptions", true}}));
  // The new client knows nothing of the doubles given to the old one, so they are attached again.
  Access::attachMediaServices(*client, media, files, remote, alerts);
  receive({{"type", "screenShareStarted"}, {"user", kCaller}});
  // Shares are keyed by connection id. at() throws when the entry is missing, which fails the
  // test.
  EXPECT_EQ(client->voice().remoteScreenShares().at("client-7").name, "Ayşe");
}

TEST_F(MediaMessagesTest, StaleSearchAnswersAreDropped) {
  // SetUp left a search for "lofi" running, so neither a result nor an error for "older" may end
  // it or fill the list.
  receive({{"type", "youtubeSearchResults"}, {"query", "older"}, {"results", {"v1"}}});
  receive({{"type", "youtubeSearchError"}, {"query", "older"}, {"message", "x"}});
  EXPECT_TRUE(state().youtubeSearchLoading());
  EXPECT_TRUE(state().youtubeSearchResults().empty());
  // An error without a query always ends the loading.
  receive({{"type", "youtubeSearchError"}});
  EXPECT_FALSE(state().youtubeSearchLoading());
}

TEST_F(MediaMessagesTest, RejectionTextsAndWhenTheyRaiseANotice) {
  struct Case {
    json frame;
    std::string text;
    bool notice;
  };
  // A timeout never mentions the count, although 2 is sent. A fraction is cut, not rounded: 2.9
  // reads as 2. Of the three reasons "rejected" alone raises a notice, and without a count the
  // text ends after the sentence.
  const std::vector<Case> cases = {
      {{{"reason", "timeout"}, {"attemptsRemaining", 2}}, "Uzaktan kontrol isteği zaman aşımına uğradı.", false},
      {{{"reason", "busy"}, {"attemptsRemaining", 2.9}}, "Uzaktan kontrol isteği reddedildi. Kalan deneme: 2", false},
      {{{"reason", "rejected"}}, "Uzaktan kontrol isteği reddedildi.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame.dump());
    // The serial grows over the life of the client, so each row compares with its own starting
    // value.
    const auto serial = tools().remoteControlNoticeSerial();
    json frame = c.frame;
    frame["type"] = "remoteControlRejected";
    receive(frame);
    EXPECT_EQ(state().status(), c.text);
    EXPECT_EQ(tools().remoteControlNoticeSerial(), serial + (c.notice ? 1 : 0));
  }
  // A count that is no number ends the frame: nothing changes and nobody is notified.
  std::vector<std::exception_ptr> reported;
  // The lambda refers to the local `reported`, so the handler must be replaced again before this
  // test returns.
  qtk::setUnhandledErrorHandler([&](std::exception_ptr error) { reported.push_back(error); });
  // "iki" is a string where a number is expected. The error reaches the handler once instead of
  // leaving receive().
  EXPECT_EQ(receive({{"type", "remoteControlRejected"}, {"reason", "rejected"}, {"attemptsRemaining", "iki"}}), 0);
  qtk::setUnhandledErrorHandler({});
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(MediaMessagesTest, RemoteControlEndNamesThePeerAndIsShownOnceInTwoSeconds) {
  RoomUser peer;
  // The spaces are trimmed before the name goes into the sentence.
  peer.name = " Ayşe ";
  remote.peer = peer;
  EXPECT_EQ(receive({{"type", "remoteControlEnded"}}), 2);
  EXPECT_EQ(tools().remoteControlNotice(), "Ayşe ile uzaktan kontrol bağlantısı sona erdi.");
  // No time is advanced between the two frames, so the second falls within the two seconds. The
  // session is still closed, but notice and sound are not repeated and the serial stays at 1.
  recorded.clear();
  receive({{"type", "remoteControlEnded"}});
  EXPECT_EQ(recorded, (CallLog{{"closeRemoteControlSession", {false}}}));
  EXPECT_EQ(tools().remoteControlNoticeSerial(), 1);
}

// A session starts only for a request with that peer, in the role the request's mode gives;
// otherwise the server hears "remoteControlEnd" for it and nothing starts.
TEST_F(MediaMessagesTest, RemoteControlSessionStartsOnlyForAMatchingRequest) {
  const json stranger = {{"id", "client-9"}, {"userId", "u9"}, {"name", "Mallory"}};
  // An incoming mode is seen from the asker: "control_target" makes this client "controlled",
  // "control_requester" makes it the "controller".
  const auto incoming = [&](const char* mode) {
    return json{{"type", "remoteControlIncoming"}, {"requestId", "r1"}, {"mode", mode}, {"from", kCaller}};
  };
  // For the client's own request the roles are the other way round: with "control_requester" it
  // may become "controlled", with "control_target" it may not.
  const auto outgoing = [&](const char* mode) {
    return json{{"type", "remoteControlOutgoing"}, {"requestId", "r2"}, {"mode", mode}, {"target", kCaller}};
  };
  struct Case {
    std::string name;
    std::vector<json> before;
    json peer;
    std::string role;
    bool starts;
  };
  // The refused rows come first: no request at all, a peer other than the one asked, and a role
  // the mode does not give. In the accepted rows, peer and role both fit.
  const std::vector<Case> cases = {
      {"no request", {}, kCaller, "controlled", false},
      {"another peer", {incoming("control_target")}, stranger, "controlled", false},
      {"role beyond the request", {incoming("control_requester")}, kCaller, "controlled", false},
      {"own request, wrong role", {outgoing("control_target")}, kCaller, "controlled", false},
      {"accepted request to control this desktop", {incoming("control_target")}, kCaller, "controlled", true},
      {"accepted offer to control theirs", {incoming("control_requester")}, kCaller, "controller", true},
      {"own request to be controlled", {outgoing("control_requester")}, kCaller, "controlled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one client, so a request left pending by the previous row is withdrawn and
    // each row is decided by its own frames.
    receive({{"type", "remoteControlCancelled"}});
    for (const auto& frame : c.before) receive(frame);
    recorded.clear();
    // Without this, a "remoteControlEnd" from an earlier refused row would satisfy the wait below
    // and stand at index 0.
    server->clearFrames();
    // The row's position, taken from its address, gives each session its own id: the third row
    // becomes "rc-2". This needs `c` to be a reference into `cases`, not a copy.
    const std::string session = "rc-" + std::to_string(&c - cases.data());
    receive({{"type", "remoteControlAccepted"}, {"sessionId", session}, {"role", c.role}, {"peer", c.peer}});
    // Emptiness is tested first, so index 0 is read only when an entry exists.
    const bool started = !recorded.empty() && recorded[0].operation == "startRemoteControlSession";
    EXPECT_EQ(started, c.starts);
    // What follows describes a refusal: no service or alert is touched, the server is told which
    // session to end, and a warning is logged.
    if (c.starts) continue;
    EXPECT_TRUE(recorded.empty());
    ASSERT_TRUE(serverGot("remoteControlEnd"));
    EXPECT_EQ(server->framesOfType("remoteControlEnd")[0]["sessionId"], session);
    const auto events = this->log.recentEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const DiagnosticEvent& e) {
      return e.category == "remote-control" && e.level == "warning";
    }));
  }
}

// A pull moves a member who is in voice in this room; it never opens the microphone of someone
// who is in no voice channel.
TEST_F(MediaMessagesTest, VoicePullMovesOnlyAMemberAlreadyInVoice) {
  // "voice-9" is not among the channels SetUp entered, so the pull is ignored.
  receive({{"type", "voicePullRequested"}, {"channelId", "voice-9"}});
  EXPECT_TRUE(recorded.empty()) << "a channel of another room";

  Access::update(*client, QuatrimaStateChanges{.clearVoice = true});
  // The message is shown even though nobody is moved; joining and telling the user are decided
  // separately.
  receive({{"type", "voicePullRequested"}, {"channelId", "voice-2"}, {"message", "Moderatör seni taşıdı."}});
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(state().status(), "Moderatör seni taşıdı.");

  // Here the message "x" is ignored too, so the earlier status text has to remain.
  receive({{"type", "voicePullRequested"}, {"channelId", ""}, {"message", "x"}});
  EXPECT_EQ(state().status(), "Moderatör seni taşıdı.") << "an empty channel changes nothing";
}

TEST_F(MediaMessagesTest, RemoteGameCommandsPassOnlyWhileEnabledAndSignedIn) {
  const json command = {{"type", "remoteGameCommand"}, {"commandId", "g1"}, {"action", "jump"}};
  Access::update(*client, QuatrimaStateChanges{.remoteGameControlEnabled = false});
  // Emptied after the switch is turned off, so the answer read below belongs to the command that
  // follows.
  server->clearFrames();
  receive(command);
  EXPECT_TRUE(recorded.empty());
  // The controller hears why nothing happened; a command without an id is not answered.
  ASSERT_TRUE(serverGot("remoteGameCommandResult"));
  std::string answer;
  for (const auto& frame : server->frames()) {
    // The raw text is kept because the order of the fields is checked, and a parsed nlohmann::json
    // object sorts its keys.
    if (frame.type() == "remoteGameCommandResult") answer = frame.text;
  }
  // ordered_json keeps the fields in the order in which they were sent; "capabilities" comes last,
  // after the fields of the answer itself.
  const auto answered = nlohmann::ordered_json::parse(answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "commandId", "action", "status", "message", "final", "capabilities"}));
  EXPECT_EQ(answered["commandId"], "g1");
  EXPECT_EQ(answered["action"], "jump");
  EXPECT_EQ(answered["status"], "denied");
  EXPECT_EQ(answered["message"], "Bu masaüstü cihazında mobil oyun kontrolü kapalı.");
  EXPECT_EQ(answered["final"], true);
  receive({{"type", "remoteGameCommand"}, {"action", "jump"}});
  // An absent frame cannot be waited for, so the loop runs for 20 ms to let an unwanted answer
  // arrive. The count must still be 1, from the first command.
  test::pumpFor(std::chrono::milliseconds(20), time.get());
  EXPECT_EQ(server->countOfType("remoteGameCommandResult"), 1u);

  // Signing out withdraws the availability, and later commands do nothing.
  Access::update(*client, QuatrimaStateChanges{.remoteGameControlEnabled = true});
  // Cleared after switching on, so the first availability frame found below is the one from
  // signing out, with "enabled" false.
  server->clearFrames();
  receive({{"type", "loggedOut"}});
  ASSERT_TRUE(serverGot("setRemoteGameControlAvailability"));
  EXPECT_EQ(server->framesOfType("setRemoteGameControlAvailability")[0]["enabled"], false);
  // Switched on once more after the sign-out, so it is the missing sign-in and not the switch that
  // stops the command.
  Access::update(*client, QuatrimaStateChanges{.remoteGameControlEnabled = true});
  receive(command);
  // Looks for this one operation instead of an empty log, because signing out may itself have
  // called the doubles.
  EXPECT_TRUE(std::none_of(recorded.begin(), recorded.end(), [](const RecordedCall& c) { return c.operation == "handleRemoteGameCommand"; }));
}

}  // namespace
}  // namespace quatrima
