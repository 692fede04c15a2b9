// A live file from a real webrtcbin sender on loopback to a client on the GStreamer engine,
// through the fake server, which relays "fileSignal" as the service does: the file arrives
// whole, progress is spaced, and a cancel from either side deletes the partial file.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "app/services/client/files/files_module.h"
#include "app/services/media/gst_media_engine.h"
#include "tests/client/client_fixture.h"
#include "tests/support/live_file_sender.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Stage = LiveFileTransferStage;
namespace fs = std::filesystem;

// Returns the digest as raw bytes, not as hex, for comparison with the sender's. The file is read
// in 1 MiB pieces, so its size does not decide the memory used. A file that cannot be opened never
// enters the loop and yields the digest of empty input.
std::string sha256Of(const fs::path& path) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in) {
    // The last read usually comes up short and ends the stream, but its bytes still count:
    // gcount() tells how many arrived, and they are hashed before the loop tests the stream again.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  // The length is passed because a raw digest may contain zero bytes, which would end a C string
  // early.
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Sets up two engines joined only by signalling. The sender's signals go to the client as
// "fileSignal" frames, the client's come back through the server's handler, and the file itself
// travels between the two peer connections.
class LiveFileLoopbackTest : public ClientTest {
 protected:
  struct Seen {
    LiveFileTransferEvent event;
    // Taken when the listener runs, so it includes the delay of delivery through the loop.
    std::chrono::steady_clock::time_point at;
  };

  // The stored token, the welcome frame and the signal handler must be in place before the client
  // starts, because it signs in and talks to the server from then on.
  void SetUp() override {
    media::MediaEngineSettings settings;
    // Both engines get the same settings, so candidates on either side stay on loopback.
    settings.loopbackIceOnly = true;
    engine = media::makeGstMediaEngine(settings);
    senderEngine = media::makeGstMediaEngine(settings);
    secrets->write("quatrima_session", "token-a");
    server->onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame({}, "c1")); });
    signInAs("a", "token-a");
    // The server hands the receiver's signals to the sender.
    server->answer("fileSignal", [this](test::FakeConnection&, const json& frame) {
      // There is no sender before the first acceptance or after teardown; a signal arriving then
      // is dropped.
      if (sender) sender->receiveSignal(frame["data"]);
    });
    QuatrimaClientConfig configuration = config();
    configuration.mediaEngine = engine;
    startClient(std::move(configuration));
    subscription = client->fileTransferEvents().listen(
        [this](const LiveFileTransferEvent& event) { seen.push_back({event, std::chrono::steady_clock::now()}); });
    client->connect();
    ASSERT_TRUE(pumpUntil([this] { return client->state().user().has_value(); })) << "waited for the sign-in";
    // Must be set before the first destination() call, so downloads land in the test's own folder.
    prefs->set(kDownloadDirectoryKey, (folder.path() / "indirilenler").string());
  }

  // The sender goes first: with the pointer empty, signals the client still sends while closing
  // are passed to nobody. The loop then runs a little longer for work already posted.
  void TearDown() override {
    sender.reset();
    client.reset();
    test::pumpFor(200ms);
  }

  // Offers `size` bytes, accepts, and starts the sender once the acceptance went out.
  void startTransfer(const std::string& id, std::int64_t size) {
    // The steps follow the real order: offer, reserved destination, acceptance, and only then a
    // sender. An ASSERT here leaves just this helper, so a failed step does not stop the calling
    // test by itself.
    server->latest().send({{"type", "fileOffer"}, {"transferId", id}, {"fromClientId", "c2"}, {"fromUserId", "u2"},
                           {"fromName", "Ayşe"}, {"fileName", "büyük.bin"}, {"size", size}});
    ASSERT_TRUE(pumpUntil([&] { return !client->files().pendingLiveFileOffers().empty(); })) << "waited for the offer";
    auto reserving = client->files().downloads().destination("büyük.bin");
    ASSERT_TRUE(pumpUntil([&] { return reserving.isReady(); }));
    // Kept in the fixture so that a test can watch the partial file grow and disappear.
    reserved = reserving.get();
    auto accepting = client->files().acceptLiveFileOffer(client->files().pendingLiveFileOffers().back(), reserved);
    ASSERT_TRUE(pumpUntil([&] { return accepting.isReady(); })) << "waited for the acceptance";
    ASSERT_FALSE(accepting.error());
    // The id is captured by value because signals go on long after this call has returned. A
    // second transfer replaces the previous sender here.
    sender = std::make_unique<test::LiveFileSender>(senderEngine, size, [this, id](const json& data) {
      server->latest().send({{"type", "fileSignal"}, {"transferId", id}, {"data", data}});
    });
    sender->start();
  }

  // Judges by the latest event only. After a finished transfer it stays true until `seen` is
  // cleared or a new event arrives, so a test with two transfers must clear the list in between.
  bool ended() const {
    if (seen.empty()) return false;
    const Stage stage = seen.back().event.stage;
    return stage == Stage::completed || stage == Stage::failed || stage == Stage::cancelled;
  }

  std::shared_ptr<media::MediaEngine> engine;
  std::shared_ptr<media::MediaEngine> senderEngine;
  std::unique_ptr<test::LiveFileSender> sender;
  std::shared_ptr<ReservedDownload> reserved;
  std::vector<Seen> seen;
  // Keeps the event listener registered for as long as the fixture lives.
  qtk::Subscription subscription;
};

TEST_F(LiveFileLoopbackTest, A64MiBFileArrivesWholeWithSpacedProgress) {
  constexpr std::int64_t kSize = 64LL * 1024 * 1024;
  startTransfer("big", kSize);
  // This wait runs in real time, hence the long limit. The counters in the message tell a sender
  // that stalled from one that waits for credit.
  ASSERT_TRUE(pumpUntil([&] { return ended(); }, 150s))
      << "waited for the transfer to end; sent " << (sender ? sender->sent() : 0) << ", credited "
      << (sender ? sender->credited() : 0);
  const LiveFileTransferEvent& last = seen.back().event;
  ASSERT_EQ(last.stage, Stage::completed) << last.message;
  ASSERT_TRUE(last.savedPath);
  EXPECT_EQ(fs::file_size(*last.savedPath), static_cast<std::uintmax_t>(kSize));
  // Equal size alone would not reveal chunks that were swapped or damaged.
  EXPECT_EQ(sha256Of(*last.savedPath), sender->digest());
  // The receiver's last signal confirms completion to the sender.
  EXPECT_EQ(server->framesOfType("fileSignal").back()["data"], json({{"complete", true}}));

  // Progress at most every 140 ms (as emitted; delivery through the loop may shift an event by a
  // few milliseconds), except the one of the last chunk.
  std::vector<const Seen*> progress;
  // The pointers stay valid because the loop is not pumped again, so no event is appended to
  // `seen` from here on.
  for (const Seen& item : seen) {
    if (item.event.stage == Stage::transferring) progress.push_back(&item);
  }
  // With three events the loop below makes exactly one comparison; with fewer it would pass
  // without checking anything.
  ASSERT_GT(progress.size(), 2u);
  EXPECT_EQ(progress.back()->event.received, kSize);
  // Starts at the second event and stops before the last, whose spacing is exempt.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_GE(progress[i]->at - progress[i - 1]->at, 125ms) << "progress event " << i;
  }
}

TEST_F(LiveFileLoopbackTest, ACancelFromEitherSideDeletesThePartialFile) {
  startTransfer("mine", 64LL * 1024 * 1024);
  // More than 1 MiB on disk proves that there is a partial file to delete, with most of the 64 MiB
  // still to come. Existence is tested first because file_size() throws for a missing file.
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(reserved->path()) && fs::file_size(reserved->path()) > 1024 * 1024; }, 60s))
      << "waited for the first MiB";
  auto cancelling = client->files().cancelLiveFileTransfer("mine");
  ASSERT_TRUE(pumpUntil([&] { return ended(); })) << "waited for the cancel";
  EXPECT_EQ(seen.back().event.message, "Dosya aktarımı iptal edildi.");
  // Waited for separately, since the event may be seen before the file is gone.
  EXPECT_TRUE(pumpUntil([&] { return !fs::exists(reserved->path()); })) << "the partial file stays";
  EXPECT_EQ(server->framesOfType("fileTransferCancel").size(), 1u);

  // Without this the "cancelled" of the first transfer would satisfy ended() at once.
  seen.clear();
  startTransfer("theirs", 64LL * 1024 * 1024);
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(reserved->path()) && fs::file_size(reserved->path()) > 1024 * 1024; }, 60s))
      << "waited for the first MiB";
  // The peer's side closes before the server reports the cancel, and the message must still name
  // the cancel, not a lost connection.
  sender->close();
  server->latest().send({{"type", "fileTransferCancelled"}, {"transferId", "theirs"}});
  ASSERT_TRUE(pumpUntil([&] { return ended(); })) << "waited for the peer's cancel";
  EXPECT_EQ(seen.back().event.message, "Karşı taraf aktarımı iptal etti.");
  EXPECT_TRUE(pumpUntil([&] { return !fs::exists(reserved->path()); })) << "the partial file stays";
}

}  // namespace
}  // namespace quatrima
