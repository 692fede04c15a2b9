// The friend-call commands against the fake server (what each sends, refuses and leaves in the
// call state), the voice side of the room handlers (which media engine operations a member
// list, a roster, a voice join and a room end ask for), and the communication restriction that
// silences the microphone. The media engine is a recording double.
#include "app/services/client/voice/voice_module.h"
#include "tests/client/client_fixture.h"
#include "tests/support/media_doubles.h"

namespace quatrima {
namespace {

using nlohmann::json;
using CallAccess = QuatrimaClientTestAccess;

// Connection id and account id stay apart: callParty("c7", "u7") gives id "c7", userId "u7" and
// the name "u7-ad".
RoomUser callParty(const std::string& connectionId, const std::string& userId) {
  RoomUser user;
  user.id = connectionId;
  user.userId = userId;
  user.name = userId + "-ad";
  return user;
}

// What the command table touches is public, because its lambdas and the helpers ringing, placing
// and talking are no members and reach the client through a reference to this fixture.
class FriendCallsTest : public ClientTest {
 public:
  using ClientTest::client;

  void SetUp() override {
    ASSERT_TRUE(startSignedIn());
    // Sign-in comes first and the doubles follow before any friend or call data is entered, so the
    // engine work of the tests lands in `recorded`.
    CallAccess::attachMediaServices(*client, engine, files, remote, alerts);
    FriendInfo blocked;
    blocked.userId = "u8";
    blocked.status = "blocked";
    QuatrimaStateChanges changes;
    // Account "u8" is entered as blocked; "u7" and "u9", the other parties used below, get no
    // entry here.
    changes.friends = FriendInfoList(std::vector<FriendInfo>{blocked});
    CallAccess::update(*client, changes);
    // Called for its side effect: it waits until the frames sent so far have arrived and clears
    // them, so a test starts with an empty server log.
    sentSinceMark();
  }
  // The doubles are members of this class and are destroyed before the base class's client.
  // Without the reset the client would outlive objects it still refers to.
  void TearDown() override { client.reset(); }

  VoiceModule& voice() { return client->voice(); }
  const QuatrimaState& state() { return client->state(); }
  void update(const QuatrimaStateChanges& changes) { CallAccess::update(*client, changes); }
  void receive(const json& frame) { CallAccess::receive(*client, frame); }

  // The call frames the client sent since the last call (without their "capabilities"), known
  // to be complete because a marker sent after them has arrived. What the sign-in still sends
  // meanwhile (keys, lists) is left out.
  std::vector<json> sentSinceMark() {
    // The counter makes each marker new ("mark-1", "mark-2"), so the wait below cannot be
    // satisfied by the marker of an earlier call.
    const std::string marker = "mark-" + std::to_string(++marks_);
    CallAccess::send(*client, {{"type", "testMarker"}, {"id", marker}});
    const bool arrived = pumpUntil([&] {
      for (const json& frame : server->framesOfType("testMarker")) {
        if (frame.value("id", "") == marker) return true;
      }
      return false;
    });
    // A function that returns a value cannot use ASSERT_TRUE. After a timeout the test is marked
    // failed and the frames that did arrive are still returned.
    EXPECT_TRUE(arrived);
    std::vector<json> result;
    for (const auto& frame : server->frames()) {
      // rfind with position 0 is a prefix test: "friendCallReject" passes, while "testMarker" and
      // the sign-in frames are skipped.
      if (frame.type().rfind("friendCall", 0) != 0) continue;
      json copy = frame.json;
      copy.erase("capabilities");
      result.push_back(copy);
    }
    // Cleared after copying, so the next call reports just what was sent after this marker.
    server->clearFrames();
    return result;
  }

  // Only the engine's own operations of the shared log (the alerts land there too).
  test::CallLog engineCalls() const {
    test::CallLog result;
    for (const auto& call : recorded) {
      // The filter drops the two alert operations by name. The file and remote-desktop doubles
      // write to the same log, so a call to one of them would stay in the result and fail an exact
      // comparison.
      if (call.operation != "notify" && call.operation != "sound") result.push_back(call);
    }
    return result;
  }

  // Must be declared before the doubles, which are built from it: members are constructed in this
  // order and destroyed in reverse.
  test::CallLog recorded;
  test::RecordingVoiceMedia engine{recorded};
  test::RecordingFileTransfers files{recorded};
  test::RecordingRemoteDesktop remote{recorded};
  test::RecordingAlerts alerts{recorded};

 private:
  int marks_ = 0;
};

// One row: `arrange` sets the scene uncounted, `act` gives the command under test, and the rest is
// compared exactly. `sent` lists the expected call frames in order, so an empty list means that no
// call frame may go out.
struct CallCommandCase {
  std::string name;
  std::function<void(FriendCallsTest&)> arrange;
  std::function<void(FriendCallsTest&)> act;
  std::vector<json> sent;
  std::string status;  // the status line after the command; empty: unchanged
  // Counted from just before `act` until the marker sent after it has arrived.
  int notifications;
  std::function<void(const QuatrimaState&)> check;
};

// Puts a ringing call straight into the state without a server frame. The id may be empty, which
// one row uses to show that such a call cannot be accepted.
void ringing(FriendCallsTest& t, const std::string& callId) {
  QuatrimaStateChanges changes;
  changes.incomingCallId = callId;
  changes.incomingCallFrom = callParty("c7", "u7");
  changes.callStatus = "Gelen arama";
  t.update(changes);
}

// Also replaces callStatus, so when ringing and placing are combined the later one decides the
// text.
void placing(FriendCallsTest& t, const std::string& callId) {
  QuatrimaStateChanges changes;
  changes.outgoingCallId = callId;
  changes.outgoingCallTarget = callParty("c9", "u9");
  changes.callStatus = "Aranıyor…";
  t.update(changes);
}

void talking(FriendCallsTest& t, const std::string& callId) {
  QuatrimaStateChanges changes;
  changes.activeCallId = callId;
  changes.activeCallPeer = callParty("c9", "u9");
  t.update(changes);
}

std::vector<CallCommandCase> callCommandCases() {
  const auto nothing = [](FriendCallsTest&) {};
  // The inner lambda copies `id`, because it runs long after the string passed to `call` is gone.
  const auto call = [](const std::string& id) { return [id](FriendCallsTest& t) { t.voice().startFriendCall(id); }; };
  const auto accept = [](FriendCallsTest& t) { t.voice().acceptFriendCall(); };
  const auto reject = [](FriendCallsTest& t) { t.voice().rejectFriendCall(); };
  // The result is dropped instead of awaited; the frames and state are looked at after
  // sentSinceMark has pumped the event loop.
  const auto end = [](FriendCallsTest& t) { (void)t.voice().endFriendCall(); };
  const std::string busy = "Zaten devam eden bir arama var.";
  return {
      {"CallSendsTheTrimmedId", nothing, call(" u9 "), {{{"type", "friendCall"}, {"targetUserId", "u9"}}}, "", 0, {}},
      {"CallWithABlankIdDoesNothing", nothing, call("   "), {}, "", 0, {}},
      {"CallToABlockedUserDoesNothing", nothing, call("u8"), {}, "", 0, {}},
      {"CallWhileOneRings", [](FriendCallsTest& t) { ringing(t, "call-1"); }, call("u9"), {}, busy, 1, {}},
      {"CallWhileOneIsPlaced", [](FriendCallsTest& t) { placing(t, "call-2"); }, call("u9"), {}, busy, 1, {}},
      {"CallWhileOneRuns", [](FriendCallsTest& t) { talking(t, "call-3"); }, call("u9"), {}, busy, 1, {}},
      {"CallUnderACommunicationRestriction",
       [](FriendCallsTest& t) { t.receive({{"type", "accountMuted"}, {"reason", ""}}); }, call("u9"), {},
       "İletişim yetkiniz geçici olarak kısıtlandı.", 1, {}},
      {"AcceptAnswersTheRingingCall", [](FriendCallsTest& t) { ringing(t, "call-1"); }, accept,
       {{{"type", "friendCallAccept"}, {"callId", "call-1"}}}, "", 1,
       [](const QuatrimaState& s) {
         // Accepting changes the text but does not clear the ringing call: "call-1" is still there
         // after the frame was sent.
         EXPECT_EQ(s.callStatus(), "Arama kabul ediliyor…");
         EXPECT_EQ(s.incomingCallId(), "call-1");
       }},
      {"AcceptWithoutARingingCallDoesNothing", [](FriendCallsTest& t) { placing(t, "call-2"); }, accept, {}, "", 0,
       [](const QuatrimaState& s) { EXPECT_EQ(s.callStatus(), "Aranıyor…"); }},
      {"AcceptOfAnEmptyCallIdDoesNothing", [](FriendCallsTest& t) { ringing(t, ""); }, accept, {}, "", 0, {}},
      {"RejectClearsOnlyTheRingingCall",
       [](FriendCallsTest& t) {
         // Both calls exist at once here, and ringing runs last, so callStatus reads "Gelen arama"
         // until the rejection empties it.
         placing(t, "call-2");
         ringing(t, "call-1");
       },
       reject, {{{"type", "friendCallReject"}, {"callId", "call-1"}}}, "", 1,
       [](const QuatrimaState& s) {
         EXPECT_FALSE(s.incomingCallId());
         EXPECT_FALSE(s.incomingCallFrom());
         // The placed call must survive, since the rejection names "call-1" alone.
         EXPECT_EQ(s.outgoingCallId(), "call-2");
         EXPECT_EQ(s.callStatus(), "");
       }},
      {"RejectWithoutARingingCallDoesNothing", nothing, reject, {}, "", 0, {}},
      {"EndOfAPlacedCallWithoutSessionEndsItHere", [](FriendCallsTest& t) { placing(t, "call-2"); }, end,
       {{{"type", "friendCallEnd"}, {"callId", "call-2"}}}, "", 1,
       [](const QuatrimaState& s) {
         // No session runs in the engine double here, so the client sends "friendCallEnd" itself
         // and clears the call in its own state.
         EXPECT_FALSE(s.outgoingCallId());
         EXPECT_FALSE(s.outgoingCallTarget());
         EXPECT_FALSE(s.incomingCallId());
         EXPECT_EQ(s.callStatus(), "");
       }},
      {"EndNamesThePlacedCallBeforeTheRingingOneAndClearsBoth",
       [](FriendCallsTest& t) {
         // With "call-1" ringing and "call-2" placed, a single frame goes out, for "call-2", yet
         // both calls leave the state.
         ringing(t, "call-1");
         placing(t, "call-2");
       },
       end, {{{"type", "friendCallEnd"}, {"callId", "call-2"}}}, "", 1,
       [](const QuatrimaState& s) {
         EXPECT_FALSE(s.outgoingCallId());
         EXPECT_FALSE(s.incomingCallId());
       }},
      {"EndWithoutACallDoesNothing", nothing, end, {}, "", 0, {}},
  };
}

TEST_F(FriendCallsTest, CommandsSendTheirShapesAndRefuseAsTheCallStateSays) {
  // The rows share one client, unlike a parameterised test, so each round has to undo what the
  // previous one left behind.
  for (const CallCommandCase& c : callCommandCases()) {
    SCOPED_TRACE(c.name);
    QuatrimaStateChanges reset;
    reset.clearIncomingCall = true;
    reset.clearOutgoingCall = true;
    reset.clearActiveCall = true;
    reset.callStatus = "";
    // A neutral text that no command writes. If the busy text of one row stayed, the next row
    // could not tell a fresh refusal from an old one.
    reset.status = "önce";
    update(reset);
    // Lifts the restriction that the "accountMuted" row sets; the rows after it would otherwise
    // run restricted.
    receive({{"type", "accountSafety"}, {"communicationMuted", false}});
    c.arrange(*this);
    // Drains frames caused by `arrange`, so the comparison below sees those of `act` alone.
    sentSinceMark();
    // Read after `arrange`, because a frame such as "accountMuted" writes the status line as well.
    const std::string statusBefore = state().status();
    const int before = notifications;
    c.act(*this);
    // Has to come before the count below: it pumps the event loop, and notifications raised
    // meanwhile belong to the command.
    EXPECT_EQ(sentSinceMark(), c.sent);
    EXPECT_EQ(notifications - before, c.notifications);
    EXPECT_EQ(state().status(), c.status.empty() ? statusBefore : c.status);
    if (c.check) c.check(state());
  }
}

TEST_F(FriendCallsTest, EndingARunningCallClosesItsSessionWhichTellsTheServer) {
  // Ends the current call, waits for the close to finish and returns the engine's log. Clearing
  // `recorded` first keeps the two rounds apart.
  const auto ends = [this] {
    recorded.clear();
    auto ending = voice().endFriendCall();
    EXPECT_TRUE(pumpUntil([&] { return ending.isReady(); }));
    // The engine's close sends "friendCallEnd"; the command sends nothing of its own.
    EXPECT_TRUE(sentSinceMark().empty());
    return engineCalls();
  };
  // The first argument is true because the user ends the call and the server must be told. For a
  // "friendCallEnded" frame from the server the same operation is asked for with false.
  const test::CallLog closed = {{"closeFriendCallSession", {true, "Özel görüşme sona erdi."}}};

  talking(*this, "call-3");
  EXPECT_EQ(ends(), closed);

  // The session is being set up while the state still shows the placed call.
  QuatrimaStateChanges noActive;
  noActive.clearActiveCall = true;
  update(noActive);
  placing(*this, "call-4");
  // The state now equals that of the placed-call row in the table, where the client sends the
  // frame itself. The running session alone moves the work to the engine.
  engine.callSessionRunning = true;
  EXPECT_EQ(ends(), closed);
}

TEST_F(FriendCallsTest, ACallFromABlockedUserIsRejectedWithoutRinging) {
  // The connection id ("c-u8") differs from the account id ("u8"), and the blocked entry from
  // SetUp carries the account id.
  const auto incoming = [](const std::string& callId, const std::string& userId) {
    return json{{"type", "friendCallIncoming"}, {"callId", callId}, {"from", {{"id", "c-" + userId}, {"userId", userId}, {"name", userId}}}};
  };
  recorded.clear();
  receive(incoming("call-8", "u8"));
  EXPECT_EQ(sentSinceMark(), (std::vector<json>{{{"type", "friendCallReject"}, {"callId", "call-8"}}}));
  EXPECT_FALSE(state().incomingCallId());
  EXPECT_EQ(state().callStatus(), "");
  EXPECT_TRUE(recorded.empty()) << "no notification and no sound";

  // `recorded` was just shown to be empty, so the two entries expected below both come from this
  // call.
  receive(incoming("call-7", "u7"));
  EXPECT_TRUE(sentSinceMark().empty());
  EXPECT_EQ(state().incomingCallId(), "call-7");
  EXPECT_EQ(recorded.size(), 2u) << "a friend's call notifies and sounds";
}

TEST_F(FriendCallsTest, RoomMessagesDriveTheVoiceMesh) {
  // The engine has peers "c2" and "c3" although the frames list only "c2": the volume is applied
  // to the engine's peers, not to the listed members.
  engine.peerIds = {"c2", "c3"};
  enterRoom("ROOM1", "text-1", "voice-1");
  const json member = {{"id", "c2"}, {"userId", "u2"}, {"name", "Bora"}, {"channelId", "voice-1"}};
  const test::CallLog volumes = {{"applyPeerVolume", {"c2"}}, {"applyPeerVolume", {"c3"}}};

  recorded.clear();
  receive({{"type", "memberList"}, {"members", json::array({member})}});
  EXPECT_EQ(engineCalls(), volumes);

  recorded.clear();
  receive({{"type", "roster"}, {"users", json::array({member})}});
  // A roster does more than a member list: speaking state and tournament senders come first, then
  // the same volumes, and syncPeers last. The comparison fixes this order.
  test::CallLog roster = {{"publishSpeakingState", json::array()}, {"syncTournamentAudioSenders", json::array()}};
  roster.insert(roster.end(), volumes.begin(), volumes.end());
  roster.push_back({"syncPeers", json::array()});
  EXPECT_EQ(engineCalls(), roster);

  // Joining a voice channel drops a tournament talk target: the microphone and the tournament
  // senders follow before the channel is taken.
  QuatrimaStateChanges talk;
  talk.tournamentTalkTarget = std::optional<std::string>{"u2"};
  update(talk);
  recorded.clear();
  const json joined = {{"type", "channelJoined"}, {"channelId", "voice-1"}};
  receive(joined);
  const test::CallLog cleared = {{"syncLocalMicTransmission", json::array()},
                                 {"syncTournamentAudioSenders", json::array()},
                                 {"acceptVoiceChannel", joined}};
  EXPECT_EQ(engineCalls(), cleared);

  recorded.clear();
  receive({{"type", "roomClosed"}, {"message", "Oda kapatıldı."}});
  EXPECT_EQ(engineCalls(), (test::CallLog{{"stopVoiceLocal", {false, false}}}));
}

TEST_F(FriendCallsTest, ACommunicationRestrictionSilencesTheMicrophone) {
  recorded.clear();
  receive({{"type", "accountMuted"}, {"reason", "spam"}});
  // The whole engine log is compared, so the restriction may ask the engine for nothing besides
  // the mute.
  EXPECT_EQ(engineCalls(), (test::CallLog{{"setLocalMuted", {true}}}));
  EXPECT_EQ(state().status(), "İletişim yetkiniz kısıtlandı: spam");
  EXPECT_TRUE(state().muted());
}

}  // namespace
}  // namespace quatrima
