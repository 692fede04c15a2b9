// Voice seats and friend calls through the development server: the server seats connections,
// keeps the roster's voice state and relays signalling with the sender stamped; the media
// engines are recording doubles, so what each client hands its engine is visible.
#include <algorithm>

#include "tests/devserver/devserver_fixture.h"
#include "tests/support/media_doubles.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;

// Adds recording media doubles to the signed-in devices. Tests act through a client and then look
// for the resulting call in a device's log.
class DevServerVoiceTest : public DevServerClientTest {
 protected:
  // The log has to stay the first member: members are built in declaration order, and each double
  // is constructed with a reference to it.
  struct Media {
    test::CallLog log;
    test::RecordingVoiceMedia engine{log};
    test::RecordingFileTransfers files{log};
    test::RecordingRemoteDesktop remote{log};
    test::RecordingAlerts alerts{log};
  };

  // Each set is held by pointer, so the references given to the client and returned here stay
  // valid when the vector grows. Attach before the action whose calls are to be seen.
  Media& attach(Device& device) {
    media.push_back(std::make_unique<Media>());
    Media& added = *media.back();
    Access::attachMediaServices(*device.client, added.engine, added.files, added.remote, added.alerts);
    return added;
  }

  // Matches the operation and its whole argument list, so an extra or differing argument counts as
  // not received.
  static bool received(const Media& media, const std::string& operation, const json& arguments) {
    return std::find(media.log.begin(), media.log.end(), test::RecordedCall{operation, arguments}) != media.log.end();
  }

  // Finds a user's roster entry, passing over entries with an empty id, and gives null when there
  // is none. The pointer leads into the client's state, so look it up again after pumping instead
  // of keeping it.
  static const RoomUser* member(const QuatrimaState& state, const std::string& userId) {
    const auto found = std::find_if(state.users().begin(), state.users().end(),
                                    [&](const RoomUser& user) { return user.userId == userId && !user.id.empty(); });
    return found == state.users().end() ? nullptr : &*found;
  }

  // Clients refer to the doubles in media, so they must go first. This body runs before media is
  // destroyed; the clearing in the base destructor would come after that, too late.
  ~DevServerVoiceTest() override { devices.clear(); }
  std::vector<std::unique_ptr<Media>> media;
};

TEST_F(DevServerVoiceTest, MembersOfAVoiceChannelSeeEachOtherThereAndTheirSignalsReachEachOther) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  Media& denizMedia = attach(deniz);
  Media& ekinMedia = attach(ekin);
  for (Device* device : {&deniz, &ekin}) device->client->rooms().openRoom(test::TestDevServer::kRoomId);
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().channels().size() == 2 && ekin.state().channels().size() == 2; }));
  // The wait above made sure of two channels, so index 1 exists; the second one is the voice
  // channel.
  const std::string voice = deniz.state().channels().begin()[1].id;

  for (Device* device : {&deniz, &ekin}) Access::send(*device->client, {{"type", "joinChannel"}, {"channelId", voice}});
  ASSERT_TRUE(pumpUntil([&] {
    const RoomUser* seen = member(deniz.state(), idOf("ekin"));
    // The join is checked from both sides: deniz's roster places ekin in the channel, and ekin's
    // own engine was told to accept it.
    return seen != nullptr && seen->channelId == voice && received(ekinMedia, "acceptVoiceChannel", {{"type", "channelJoined"}, {"channelId", voice}, {"roomId", test::TestDevServer::kRoomId}});
  })) << "ekin seated in the voice channel, as deniz's roster shows";

  // A signal addressed to ekin's connection arrives stamped with deniz's.
  const std::string denizClient = *deniz.state().clientId();
  const std::string ekinClient = *ekin.state().clientId();
  const json offer = {{"description", {{"type", "offer"}, {"sdp", "v=0"}}}};
  // The message names just its target. The sender's connection id, expected as the first argument
  // at ekin, is added on the way.
  Access::send(*deniz.client, {{"type", "signal"}, {"target", ekinClient}, {"data", offer}});
  ASSERT_TRUE(pumpUntil([&] { return received(ekinMedia, "queueVoiceSignal", {denizClient, offer}); })) << "the offer at ekin";

  // Microphone and speaking state travel to the other member.
  Access::send(*ekin.client, {{"type", "setMicState"}, {"muted", true}, {"pttIdle", false}});
  EXPECT_TRUE(pumpUntil([&] {
    const RoomUser* seen = member(deniz.state(), idOf("ekin"));
    return seen != nullptr && seen->muted;
  })) << "ekin shown muted";
  // The recording engine seats nobody locally; ekin's client takes the seat the way the engine
  // would, so it listens to speaking in that channel.
  QuatrimaStateChanges seated;
  seated.voiceChannelId = voice;
  Access::update(*ekin.client, seated);
  Access::send(*deniz.client, {{"type", "setSpeaking"}, {"speaking", true}});
  EXPECT_TRUE(pumpUntil([&] { return received(ekinMedia, "applyServerSpeaking", {denizClient, idOf("deniz"), true}); }));

  // Once ekin left the channel no signal reaches it, and deniz's roster follows.
  Access::send(*ekin.client, {{"type", "leaveChannel"}});
  // The roster change shows that the server has handled the leave, so the next signal is sent to
  // someone who is surely out.
  ASSERT_TRUE(pumpUntil([&] {
    const RoomUser* seen = member(deniz.state(), idOf("ekin"));
    return seen != nullptr && !seen->channelId;
  })) << "ekin out of the voice channel";
  // Counted, not searched for: the same offer arrived earlier, so received() would be true
  // whatever happens now.
  const std::size_t signals = std::count_if(ekinMedia.log.begin(), ekinMedia.log.end(),
                                            [](const test::RecordedCall& call) { return call.operation == "queueVoiceSignal"; });
  Access::send(*deniz.client, {{"type", "signal"}, {"target", ekinClient}, {"data", offer}});
  Access::send(*deniz.client, {{"type", "heartbeat"}});
  // Something that must not happen cannot be waited for, so the loop runs for a fixed 200 ms
  // before the count is compared.
  test::pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(std::count_if(ekinMedia.log.begin(), ekinMedia.log.end(),
                          [](const test::RecordedCall& call) { return call.operation == "queueVoiceSignal"; }),
            static_cast<std::ptrdiff_t>(signals));
  (void)denizMedia;
}

TEST_F(DevServerVoiceTest, AFriendCallIsBrokeredWithTheServersCallIdAndSignalsCarryTheSender) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  Media& denizMedia = attach(deniz);
  Media& ekinMedia = attach(ekin);
  // The call is started once deniz's list shows ekin online.
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(deniz.state().friends().begin(), deniz.state().friends().end(),
                       [&](const FriendInfo& entry) { return entry.userId == idOf("ekin") && entry.online; });
  }));

  deniz.client->voice().startFriendCall(idOf("ekin"));
  ASSERT_TRUE(pumpUntil([&] { return deniz.state().outgoingCallId().has_value() && ekin.state().incomingCallId().has_value(); }))
      << deniz.state().status();
  const std::string callId = *deniz.state().outgoingCallId();
  // Caller and callee hold the same call id, which ties together the later signals and the
  // hang-up.
  EXPECT_EQ(*ekin.state().incomingCallId(), callId);

  ekin.client->voice().acceptFriendCall();
  const std::string denizClient = *deniz.state().clientId();
  const std::string ekinClient = *ekin.state().clientId();
  ASSERT_TRUE(pumpUntil([&] {
    return std::any_of(denizMedia.log.begin(), denizMedia.log.end(), [&](const test::RecordedCall& call) {
             // The operation is compared first, so the arguments are indexed for this kind of call
             // alone; other logged calls may have fewer. Argument 1 is true for the caller and
             // false for the callee, and argument 2 describes the other side by its connection id.
             return call.operation == "startFriendCallSession" && call.arguments[0] == callId && call.arguments[1] == true &&
                    call.arguments[2]["id"] == ekinClient;
           }) &&
           std::any_of(ekinMedia.log.begin(), ekinMedia.log.end(), [&](const test::RecordedCall& call) {
             return call.operation == "startFriendCallSession" && call.arguments[1] == false && call.arguments[2]["id"] == denizClient;
           });
  })) << "both sides start the call, the caller as initiator";

  const json candidate = {{"candidate", {{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}};
  Access::send(*ekin.client, {{"type", "friendSignal"}, {"callId", callId}, {"target", denizClient}, {"data", candidate}});
  // As in the channel, ekin sends no id of its own, yet deniz's engine gets ekin's connection id
  // between the call id and the candidate.
  EXPECT_TRUE(pumpUntil([&] { return received(denizMedia, "receiveFriendCallSignal", {callId, ekinClient, candidate}); }));

  // Hanging up tells the other side.
  Access::send(*ekin.client, {{"type", "friendCallEnd"}, {"callId", callId}});
  // The callee hangs up here, so the close recorded at deniz comes from the server's message and
  // not from an action of deniz's own.
  EXPECT_TRUE(pumpUntil([&] {
    return std::any_of(denizMedia.log.begin(), denizMedia.log.end(),
                       [](const test::RecordedCall& call) { return call.operation == "closeFriendCallSession"; });
  })) << "the call ends at deniz";
}

}  // namespace
}  // namespace quatrima
