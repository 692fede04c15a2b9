// Live file offers and receiving sessions on the recording fake engine and the fake server, in
// virtual time: what is sent to the server, what reaches the peer connection and the data
// channel, the events, and the file left on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/services/client/files/files_module.h"
#include "tests/client/client_fixture.h"
#include "tests/support/fake_media_engine.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Stage = LiveFileTransferStage;
namespace fs = std::filesystem;

// Signs a client in against the fake server and gives tests the steps of a transfer: offer(),
// accept() and openChannel(), in that order. Each one settles the loop before returning, so a test
// can check events, frames and files directly afterwards.
class LiveFileTest : public VirtualTimeClientTest {
 protected:
  // The engine is passed in the configuration before the start, so peer connections the client
  // creates are the recorded fakes in `engine->peers`.
  void SetUp() override {
    secrets->write("quatrima_session", "token-a");
    server->onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame({}, "c1")); });
    signInAs("a", "token-a");
    QuatrimaClientConfig configuration = config();
    configuration.mediaEngine = engine;
    startClient(std::move(configuration));
    subscription = client->fileTransferEvents().listen([this](const LiveFileTransferEvent& event) { events.push_back(event); });
    client->connect();
    ASSERT_TRUE(pumpUntil([this] { return client->state().user().has_value(); })) << "waited for the sign-in";
  }

  // Sends one frame from the server and lets the client act on it before returning.
  void receive(const json& frame) {
    server->latest().send(frame);
    settle();
  }
  // Lets frames, posted jobs and file writes through.
  void settle() { test::pumpUntil([] { return false; }, time.get(), 30ms); }

  // The size is raw JSON so that tests can also send values a valid offer may not have.
  void offer(const std::string& id, json size = 1000, const std::string& fromUser = "u2") {
    receive({{"type", "fileOffer"}, {"transferId", id}, {"fromClientId", "c2"}, {"fromUserId", fromUser},
             {"fromName", "Ayşe"}, {"fileName", "rapor.pdf"}, {"size", size}});
  }

  // Reduces the events to their stages, so a whole course can be compared as one list.
  std::vector<Stage> stages() const {
    std::vector<Stage> result;
    for (const auto& event : events) result.push_back(event.stage);
    return result;
  }

  // Accepts offer `id` of `size` bytes into a reserved file; returns the peer connection.
  std::shared_ptr<test::FakePeerConnection> accept(const std::string& id, std::int64_t size) {
    offer(id, size);
    // Every acceptance reserves the same name, so a file left by an earlier transfer would push
    // the next one to a numbered name.
    reserved = reserveDownloadIn((folder.path() / "indirilenler").string(), "rapor.pdf");
    // A copy, because accepting takes the offer off the pending list.
    const LiveFileOffer pending = client->files().pendingLiveFileOffers().back();
    auto accepting = client->files().acceptLiveFileOffer(pending, reserved);
    // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
    // Callers check the pointer instead, which is null when no peer connection was created.
    EXPECT_TRUE(pumpUntil([&] { return accepting.isReady(); })) << "waited for the acceptance";
    settle();
    return engine->peers.empty() ? nullptr : engine->peers.back();
  }

  // The sender's offer arrives and its data channel opens.
  std::shared_ptr<test::FakeDataChannel> openChannel(test::FakePeerConnection& peer, const std::string& id) {
    // Raises things in the order of a real connection: remote description, connected state, then
    // the data channel, which opens last. The first credit goes out once the channel is open, so
    // tests find it in `sent` on return.
    receive({{"type", "fileSignal"}, {"transferId", id}, {"data", {{"description", {{"type", "offer"}, {"sdp", "v=0 offer"}}}}}});
    peer.raiseConnectionState(media::PeerConnectionState::Connected);
    auto channel = peer.raiseDataChannel("file");
    channel->open();
    settle();
    return channel;
  }

  // The first field tells binary from text: true for file content, false for control messages.
  static media::DataChannelMessage bytes(std::size_t n, char fill = 'x') { return {true, std::string(n, fill)}; }
  static media::DataChannelMessage text(std::string value) { return {false, std::move(value)}; }

  std::vector<json> sentOfType(const std::string& type) { return server->framesOfType(type); }

  // Shared with the client, so tests can plan failures on it and read its log while the client
  // uses it.
  std::shared_ptr<test::FakeMediaEngine> engine = std::make_shared<test::FakeMediaEngine>();
  std::vector<LiveFileTransferEvent> events;
  qtk::Subscription subscription;
  // The file of the latest accept() call; the next one replaces it.
  std::shared_ptr<ReservedDownload> reserved;
};

TEST_F(LiveFileTest, OffersAreCheckedReplacedCappedAndRefusedFromBlockedUsers) {
  // Sizes of zero and of one above 2,147,483,648 leave neither a pending offer nor an event; the
  // stages below hold only the two offers of "t1".
  offer("bad-size", 0);
  offer("too-big", 2147483649LL);
  offer("t1");
  offer("t1", 2000);
  ASSERT_EQ(client->files().pendingLiveFileOffers().size(), 1u);
  // The second offer with the same id replaces the first instead of standing beside it, yet it
  // raises an event of its own.
  EXPECT_EQ(client->files().pendingLiveFileOffers()[0].size, 2000);
  EXPECT_EQ(stages(), (std::vector<Stage>{Stage::offered, Stage::offered}));
  EXPECT_EQ(events[0].message, "Canlı dosya aktarımı isteği geldi.");
  ASSERT_TRUE(events[0].offer);

  // A blocked user's offer never reaches the list and is refused.
  QuatrimaStateChanges changes;
  FriendInfo blocked;
  blocked.userId = "u9";
  blocked.status = "blocked";
  changes.friends = FriendInfoList({blocked});
  // The block must be in the client's state before the offer arrives, as the offer is checked on
  // arrival.
  QuatrimaClientTestAccess::update(*client, changes);
  offer("from-blocked", 10, "u9");
  EXPECT_EQ(client->files().pendingLiveFileOffers().size(), 1u);

  // A flood keeps the newest 20; each dropped offer is refused so its sender stops waiting.
  for (int i = 0; i < 100; ++i) server->latest().send({{"type", "fileOffer"}, {"transferId", "f" + std::to_string(i)},
                                                       {"fromClientId", "c2"}, {"fromUserId", "u2"}, {"size", 5}});
  // The hundred offers were sent without a pause and are all handled here.
  settle();
  // A reference to the client's own list, so the later checks see it change without asking again.
  const auto& pending = client->files().pendingLiveFileOffers();
  ASSERT_EQ(pending.size(), LiveFileSessions::kMaxPendingOffers);
  // "t1" and the hundred new ones make 101 offers. With 20 kept, the oldest 81 go: "t1" and f0 to
  // f79.
  EXPECT_EQ(pending.front().transferId, "f80");
  EXPECT_EQ(pending.back().transferId, "f99");
  const std::vector<json> refusals = sentOfType("fileOfferResponse");
  // Those 81 refusals and the one to the blocked user. Replacing "t1" earlier refused nothing, or
  // there would be 83.
  ASSERT_EQ(refusals.size(), 82u);  // the blocked one, t1, f0..f79
  EXPECT_EQ(refusals[0]["transferId"], "from-blocked");
  EXPECT_EQ(refusals[0]["accepted"], false);
  EXPECT_EQ(refusals[0]["targetClientId"], "c2");

  // Withdrawn while pending: gone without an event; rejected: answered no.
  const std::size_t before = events.size();
  receive({{"type", "fileTransferCancelled"}, {"transferId", "f99"}});
  // With f99 withdrawn the newest is f98, which is then rejected by hand.
  EXPECT_EQ(pending.back().transferId, "f98");
  client->files().rejectLiveFileOffer(pending.back());
  settle();
  EXPECT_EQ(sentOfType("fileOfferResponse").back()["transferId"], "f98");
  // Neither the withdrawal nor the rejection raises an event.
  EXPECT_EQ(events.size(), before);
}

TEST_F(LiveFileTest, AnAcceptedFileArrivesWithCreditsProgressAndCompletion) {
  // The total of 132,072 is one full credit step of 131,072 and a small rest, so the file arrives
  // in two chunks and the second one is the last.
  auto peer = accept("t1", 131072 + 1000);
  ASSERT_TRUE(peer);
  const std::vector<json> answers = sentOfType("fileOfferResponse");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["accepted"], true);
  EXPECT_EQ(answers[0]["targetClientId"], "c2");
  EXPECT_TRUE(client->files().pendingLiveFileOffers().empty());

  // A candidate before the offer waits for it; the answer goes back through the server.
  receive({{"type", "fileSignal"}, {"transferId", "t1"},
           {"data", {{"candidate", {{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"}, {"sdpMid", "0"}, {"sdpMLineIndex", "0"}}}}}});
  auto channel = openChannel(*peer, "t1");
  std::vector<std::string> order;
  // The log holds all engine calls; only the two whose order matters are picked out. The candidate
  // came first from the server but has to be applied after the remote description.
  for (const auto& call : engine->log) {
    if (call.operation == "peer1.setRemoteDescription" || call.operation == "peer1.addIceCandidate") {
      order.push_back(call.operation);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"peer1.setRemoteDescription", "peer1.addIceCandidate"}));
  const std::vector<json> signals = sentOfType("fileSignal");
  ASSERT_FALSE(signals.empty());
  EXPECT_EQ(signals.back()["data"]["description"]["type"], "answer");
  EXPECT_EQ(signals.back()["targetClientId"], "c2");
  // The connection has its own message but remains in the "connecting" stage, which therefore
  // appears twice in the list below.
  EXPECT_EQ(events.back().message, "Doğrudan bağlantı kuruldu.");

  ASSERT_EQ(channel->sent.size(), 1u);
  // The first credit grants the window before any byte has arrived, so the sender need not guess
  // how much it may send.
  EXPECT_EQ(channel->sent[0].data, R"({"type":"credit","window":524288,"received":0})");
  EXPECT_EQ(channel->lowThreshold, 524288u);
  channel->receive(bytes(131072, 'a'));
  settle();
  ASSERT_EQ(channel->sent.size(), 2u);
  // One full step since the last credit makes the next one due, and it reports the running total.
  EXPECT_EQ(channel->sent[1].data, R"({"type":"credit","window":524288,"received":131072})");
  channel->receive(text("başka bir şey"));  // not JSON: ignored
  channel->receive(bytes(1000, 'b'));
  channel->receive(text(R"({"type":"done"})"));
  settle();
  // Another 10 bytes would go past the announced size. No failure may follow, and the saved
  // content below must not contain them.
  channel->receive(bytes(10));  // after completion the session is gone
  settle();

  // The first chunk reports progress because none was reported before, the second because it
  // completes the file, although little virtual time has passed between them.
  EXPECT_EQ(stages(), (std::vector<Stage>{Stage::offered, Stage::connecting, Stage::connecting, Stage::transferring,
                                          Stage::transferring, Stage::completed}));
  const LiveFileTransferEvent& done = events.back();
  EXPECT_EQ(done.received, 132072);
  EXPECT_EQ(done.message, "Dosya canlı olarak alındı.");
  ASSERT_TRUE(done.savedPath);
  EXPECT_EQ(*done.savedPath, reserved->path());
  std::ifstream saved(reserved->path(), std::ios::binary);
  std::stringstream content;
  content << saved.rdbuf();
  // Different fill letters would reveal chunks written in the wrong order.
  EXPECT_EQ(content.str(), std::string(131072, 'a') + std::string(1000, 'b'));
  EXPECT_EQ(sentOfType("fileSignal").back()["data"], json({{"complete", true}}));
  // A transfer that completed must not also be cancelled at the server.
  EXPECT_TRUE(sentOfType("fileTransferCancel").empty());
}

// Each case transfers 1000 announced bytes and breaks one rule. Whatever the rule, the result is
// the same: a failed event with its own message, a cancel to the server, no file and a closed peer
// connection.
TEST_F(LiveFileTest, ASenderBreakingTheRulesFailsTheTransferAndLeavesNoFile) {
  const struct {
    const char* name;
    std::vector<media::DataChannelMessage> messages;
    const char* failure;
  } cases[] = {
      {"message over 256 KiB", {bytes(262145)}, "Aktarım alıcı hız sınırını aştı."},
      {"text over 4 KiB", {text(std::string(4097, ' '))}, "Aktarım alıcı hız sınırını aştı."},
      {"chunk past the size", {bytes(600), bytes(600)}, "Dosya boyutu doğrulanamadı."},
      {"done too early", {bytes(10), text(R"({"type":"done"})")}, "Dosya eksik aktarıldı."},
  };
  int n = 0;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // A new id per round, so that the cancel checked below cannot be one from the round before.
    const std::string id = "t" + std::to_string(++n);
    events.clear();
    auto peer = accept(id, 1000);
    ASSERT_TRUE(peer);
    auto channel = openChannel(*peer, id);
    // The messages come in without a pause, so a rule must also hold for those still waiting to be
    // handled.
    for (const auto& message : item.messages) channel->receive(message);
    settle();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().stage, Stage::failed);
    EXPECT_EQ(events.back().message, item.failure);
    EXPECT_EQ(sentOfType("fileTransferCancel").back()["transferId"], id);
    EXPECT_FALSE(fs::exists(reserved->path()));
    EXPECT_TRUE(peer->closed());
  }
}

TEST_F(LiveFileTest, The129thUnhandledMessageIsRefused) {
  // A large size keeps the other rules out of the way: 129 chunks of 10 bytes are 1290 bytes, far
  // from the file's size and from the byte limits.
  auto peer = accept("t1", 10'000'000);
  auto channel = openChannel(*peer, "t1");
  // Nothing is handled between these: all arrive within one turn.
  for (int i = 0; i < 128; ++i) channel->receive(bytes(10));
  // Checked without settling, as that would empty the queue and the next message would no longer
  // be the 129th.
  EXPECT_NE(events.back().stage, Stage::failed);
  channel->receive(bytes(10));
  settle();
  EXPECT_EQ(events.back().stage, Stage::failed);
  EXPECT_EQ(events.back().message, "Aktarım alıcı hız sınırını aştı.");
}

TEST_F(LiveFileTest, CancellingFromEitherSideDeletesThePartialFile) {
  auto peer = accept("mine", 5000);
  auto channel = openChannel(*peer, "mine");
  channel->receive(bytes(100));
  settle();
  auto cancelling = client->files().cancelLiveFileTransfer("mine");
  settle();
  EXPECT_EQ(events.back().stage, Stage::cancelled);
  EXPECT_EQ(events.back().message, "Dosya aktarımı iptal edildi.");
  // The event of a cancel still tells how much had arrived.
  EXPECT_EQ(events.back().received, 100);
  EXPECT_EQ(sentOfType("fileTransferCancel").back()["transferId"], "mine");
  EXPECT_FALSE(fs::exists(reserved->path()));

  // The same client goes straight on to a second transfer, so the first must have left nothing
  // that blocks a new acceptance.
  peer = accept("theirs", 5000);
  channel = openChannel(*peer, "theirs");
  channel->receive(bytes(100));
  receive({{"type", "fileTransferCancelled"}, {"transferId", "theirs"}});
  EXPECT_EQ(events.back().message, "Karşı taraf aktarımı iptal etti.");
  EXPECT_FALSE(fs::exists(reserved->path()));
  // Still the one from the first half: a cancel that came from the peer is not sent back.
  EXPECT_EQ(sentOfType("fileTransferCancel").size(), 1u);

  // An unknown id sends and emits nothing.
  const std::size_t before = events.size();
  auto unknown = client->files().cancelLiveFileTransfer("nobody");
  settle();
  // An id without a session is ignored quietly and is not reported as a failure.
  EXPECT_EQ(events.size(), before);
  EXPECT_EQ(sentOfType("fileTransferCancel").size(), 1u);
}

TEST_F(LiveFileTest, AConnectionThatNeverComesUpOrStaysDownFails) {
  auto peer = accept("silent", 5000);
  // No signal ever arrives for this transfer. It is still connecting after 29 s and has failed
  // after two more, so the limit lies between these two points.
  advance(29s);
  EXPECT_EQ(events.back().stage, Stage::connecting);
  advance(2s);
  EXPECT_EQ(events.back().stage, Stage::failed);
  EXPECT_EQ(events.back().message, "Canlı aktarım bağlantısı kurulamadı.");
  EXPECT_FALSE(fs::exists(reserved->path()));

  // A short "disconnected" recovers; a long one fails once, even with the channel closing too.
  peer = accept("flaky", 5000);
  auto channel = openChannel(*peer, "flaky");
  peer->raiseConnectionState(media::PeerConnectionState::Disconnected);
  // Three seconds down are tolerated. The 10 s after the recovery show that the earlier
  // interruption no longer counts against the connection.
  advance(3s);
  peer->raiseConnectionState(media::PeerConnectionState::Connected);
  advance(10s);
  EXPECT_NE(events.back().stage, Stage::failed);
  peer->raiseConnectionState(media::PeerConnectionState::Disconnected);
  // Two signs of the same loss come together, and only one failure may result.
  channel->close();
  advance(6s);
  EXPECT_EQ(events.back().stage, Stage::failed);
  EXPECT_EQ(events.back().message, "Canlı aktarım bağlantısı kesildi.");
  int failures = 0;
  // Counts by adding truth values. The id is compared because the failure of "silent" is still in
  // the list.
  for (const auto& event : events) failures += event.stage == Stage::failed && event.transferId == "flaky";
  EXPECT_EQ(failures, 1);
}

TEST_F(LiveFileTest, APreparationThatFailsAnswersWithACancelAndKeepsNoFile) {
  // Planned before the acceptance, which is when the peer connection is created.
  engine->failures.failOn("createPeerConnection", "motor yok");
  offer("t1", 10);
  // The file exists before the failure, so the last check proves a deletion and not merely that
  // nothing was made.
  reserved = reserveDownloadIn((folder.path() / "indirilenler").string(), "x.bin");
  auto accepting = client->files().acceptLiveFileOffer(client->files().pendingLiveFileOffers()[0], reserved);
  ASSERT_TRUE(pumpUntil([&] { return accepting.isReady(); }));
  // The caller learns of the failure through the future, and listeners get it as an event whose
  // message includes the engine's own text.
  EXPECT_TRUE(accepting.error());
  settle();
  EXPECT_EQ(events.back().stage, Stage::failed);
  EXPECT_EQ(events.back().message, "Dosya hazırlanamadı: motor yok");
  EXPECT_EQ(sentOfType("fileTransferCancel").size(), 1u);
  EXPECT_FALSE(fs::exists(reserved->path()));
}

}  // namespace
}  // namespace quatrima
