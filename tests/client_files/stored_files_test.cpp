// The chat-file store end to end: real clients upload to a friend through the development
// server, both see the card's message, the friend asks for access and downloads the content
// with its size and digest checked; and content servers that misbehave leave no file behind.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/models/state_error.h"
#include "app/models/stored_chat_file.h"
#include "app/services/client/files/file_batch.h"
#include "app/services/client/files/files_module.h"
#include "devserver/chat_file_store.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/raw_http_server.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Stage = LiveFileTransferStage;

// Reads the whole file into memory and returns the digest as raw bytes, not hex, which is enough
// for comparing two files. A file that cannot be opened hashes like an empty one, so a digest
// match means something only beside a size check.
std::string sha256Of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // The length is passed because a digest may hold zero bytes, at which a C string would end.
  return std::string(reinterpret_cast<char*>(digest), length);
}

// The seed is fixed, so a given size produces the same bytes on each run and a failure can be
// repeated. The stream is a temporary: it is flushed and closed at the end of its statement,
// before the caller gets the path.
fs::path writeRandomFile(const fs::path& path, std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The stored file the newest message of the conversation with `friendId` refers to.
std::optional<StoredChatFile> lastStoredFile(const QuatrimaState& state, const std::string& friendId) {
  const FriendMessageList* messages = state.friendMessages().find(friendId);
  // A conversation may have no list yet or an empty one, and back() on an empty list is undefined.
  // Returning nothing in both cases lets the tests poll this function until the message arrives.
  if (messages == nullptr || messages->empty()) return std::nullopt;
  return StoredChatFile::parse(messages->back().content);
}


class StoredFilesTest : public DevServerClientTest {};

TEST_F(StoredFilesTest, AFileSentToAFriendArrivesAsACardAndDownloadsWhole) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  const std::string ekinId = dev->user("ekin").id;
  const std::string denizId = dev->user("deniz").id;
  std::vector<LiveFileTransferEvent> events;
  // The callback writes into `events` by reference. `listening` is declared after the vector and
  // so is destroyed before it.
  auto listening = deniz.client->fileTransferEvents().listen([&](const LiveFileTransferEvent& event) { events.push_back(event); });

  // 3 MiB plus 17 bytes, 3145745 in all. The size is not a multiple of any power-of-two block, so
  // a lost tail or a rounded length would show in the size and digest checks.
  const fs::path source = writeRandomFile(folder.path() / "ölçüm raporu.pdf", 3 * 1024 * 1024 + 17);
  auto uploading = deniz.client->files().offerLiveFile(source.string(), ekinId);
  ASSERT_TRUE(pumpUntil([&] { return uploading.isReady(); }, 30s)) << "waited for the upload";
  ASSERT_FALSE(uploading.error());
  // The result and the events are waited for separately. The checks below read events.back(), so
  // the last event has to be the completed one first.
  ASSERT_TRUE(pumpUntil([&] { return !events.empty() && events.back().stage == Stage::completed; }))
      << "waited for the completed event";
  EXPECT_EQ(events.front().stage, Stage::connecting);
  EXPECT_EQ(events.front().message, "Yükleniyor · 24 saat saklanacak");
  EXPECT_EQ(events.back().message, "Paylaşıldı · 24 saat saklanacak");
  EXPECT_EQ(events.back().received, static_cast<std::int64_t>(fs::file_size(source)));
  for (const auto& event : events) {
    EXPECT_TRUE(event.stored);
    EXPECT_EQ(event.peerName, "Sunucu");
    EXPECT_EQ(event.transferId.size(), 24u);
    EXPECT_EQ(event.fileName, "ölçüm raporu.pdf");
  }

  // The card's message reaches both sides.
  ASSERT_TRUE(pumpUntil([&] { return lastStoredFile(ekin.state(), denizId) && lastStoredFile(deniz.state(), ekinId); }))
      << "waited for the file's message on both sides";
  // Each client files the conversation under the other person's id, so Ekin's side is looked up
  // with Deniz's. The dereference relies on the wait above having seen a value.
  const StoredChatFile card = *lastStoredFile(ekin.state(), denizId);
  EXPECT_EQ(card.name, "ölçüm raporu.pdf");
  // The content is random bytes, so this type cannot have been read from the content.
  EXPECT_EQ(card.mime, "application/pdf");
  EXPECT_EQ(card.size, static_cast<std::int64_t>(fs::file_size(source)));

  // The friend asks for access and downloads; the size and the digest match.
  ekin.prefs->set(kDownloadDirectoryKey, (folder.path() / "ekin-indirilenler").string());
  auto accessing = ekin.client->files().storedFileAccess(card.id);
  ASSERT_TRUE(pumpUntil([&] { return accessing.isReady(); })) << "waited for access";
  const StoredFileAccess access = accessing.get();
  // The download address is dereferenced below, so its absence has to end the test here.
  ASSERT_TRUE(access.download && access.view);
  EXPECT_EQ(access.file.id, card.id);
  // Name and size are taken from the card, so the download is checked against what the message
  // promised rather than against the source file.
  auto downloading = ekin.client->files().downloadStoredFile(*access.download, card.name, card.size);
  ASSERT_TRUE(pumpUntil([&] { return downloading.isReady(); }, 30s)) << "waited for the download";
  const std::string saved = downloading.get();
  // The result is a status text with the path behind a prefix. Cutting the prefix's 12 characters
  // turns "Kaydedildi: /a/b.pdf" into "/a/b.pdf"; without the prefix the cut would give a
  // meaningless path, hence the ASSERT.
  ASSERT_TRUE(saved.starts_with("Kaydedildi: "));
  const fs::path savedPath = saved.substr(std::string("Kaydedildi: ").size());
  EXPECT_EQ(savedPath.filename(), "ölçüm raporu.pdf");
  EXPECT_EQ(fs::file_size(savedPath), fs::file_size(source));
  EXPECT_EQ(sha256Of(savedPath), sha256Of(source));

  // Someone outside the conversation gets no access; a wrong id is refused before asking.
  Device& mert = signIn("mert");
  auto stranger = mert.client->files().storedFileAccess(card.id);
  ASSERT_TRUE(pumpUntil([&] { return stranger.isReady(); }));
  ASSERT_TRUE(stranger.error());
  EXPECT_EQ(failureText(stranger.error()), "Dosya bulunamadı.");
  auto malformed = ekin.client->files().storedFileAccess("../../etc");
  ASSERT_TRUE(pumpUntil([&] { return malformed.isReady(); }));
  EXPECT_EQ(failureText(malformed.error()), "Geçersiz dosya.");

  // An empty file fails before any event.
  const std::size_t before = events.size();
  std::ofstream(folder.path() / "boş.txt");
  auto empty = deniz.client->files().offerLiveFile((folder.path() / "boş.txt").string(), ekinId);
  ASSERT_TRUE(pumpUntil([&] { return empty.isReady(); }));
  EXPECT_EQ(failureText(empty.error()), "Dosya boyutu 1 bayt–2 GB olmalı.");
  // Time for a late event to arrive; without it the count below would match even if one were on
  // its way.
  test::pumpFor(50ms);
  EXPECT_EQ(events.size(), before);
}

TEST_F(StoredFilesTest, ACancelledUploadEndsWithOneCancelledEventAndTheCallerHearsOfIt) {
  Device& deniz = signIn("deniz");
  std::vector<LiveFileTransferEvent> events;
  auto listening = deniz.client->fileTransferEvents().listen([&](const LiveFileTransferEvent& event) { events.push_back(event); });
  // Sparse: large enough to still be sending when the cancel comes, without writing it all.
  const fs::path big = folder.path() / "büyük.bin";
  std::ofstream(big, std::ios::binary).close();
  // Extends the empty file to 1536 MiB, 1610612736 bytes, which stays below the 2 GB upload limit,
  // so the size check lets it through.
  fs::resize_file(big, 1536LL * 1024 * 1024);
  auto uploading = deniz.client->files().offerLiveFile(big.string(), dev->user("ekin").id);
  // The transfer's id is known here only from its events, so the cancel has to wait for one.
  // Waiting for the transferring stage also makes sure that sending has begun.
  ASSERT_TRUE(pumpUntil([&] { return !events.empty() && events.back().stage == Stage::transferring; }, 20s))
      << "waited for the upload to send";
  auto cancelling = deniz.client->files().cancelLiveFileTransfer(events.back().transferId);
  ASSERT_TRUE(pumpUntil([&] { return uploading.isReady(); }, 20s)) << "waited for the upload to end";
  ASSERT_TRUE(uploading.error());
  EXPECT_EQ(failureText(uploading.error()), "Yükleme iptal edildi.");
  // Leaves room for a second closing event, which the count below would then reveal.
  test::pumpFor(100ms);
  int terminal = 0;
  // The assignment binds weaker than the || chain, so each event adds 1 if its stage is one of the
  // three closing ones and 0 otherwise.
  for (const auto& event : events) terminal += event.stage == Stage::cancelled || event.stage == Stage::failed || event.stage == Stage::completed;
  EXPECT_EQ(terminal, 1);
  EXPECT_EQ(events.back().stage, Stage::cancelled);
  EXPECT_EQ(events.back().message, "Yükleme iptal edildi.");
  EXPECT_TRUE(dev->server().chatFiles().files().empty()) << "the server kept a cancelled upload";
}

// Each case runs one download against a raw server that sends exactly the given bytes. The first
// two deliver 11 bytes where 10 are expected, with and without a declared length; the third ends
// after 5; the last two answer with a status other than 200, and the redirect fails with the same
// text as the refusal.
TEST_F(StoredFilesTest, ContentThatIsLongerShorterOrStallsLeavesNoFile) {
  Device& ekin = signIn("ekin");
  const fs::path downloads = folder.path() / "indirilenler";
  ekin.prefs->set(kDownloadDirectoryKey, downloads.string());
  const struct {
    const char* name;
    std::string head;
    std::string body;
    std::int64_t expected;
    const char* failure;
  } cases[] = {
      {"declares more", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", "hello world", 10, "Dosya boyutu doğrulanamadı."},
      {"sends more than declared nothing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "hello world", 10,
       "Dosya boyutu doğrulanamadı."},
      {"sends less", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "hello", 10, "Dosya eksik indirildi."},
      {"expired ticket", "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\n", "{}", 10,
       "Dosya indirilemedi veya süresi doldu."},
      {"redirects", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n", "", 10,
       "Dosya indirilemedi veya süresi doldu."},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // A new server for each case, so requestCount() starts from zero and the wait below cannot be
    // met by an earlier request.
    test::RawHttpServer content;
    content.answerWith(item.head);
    auto downloading = ekin.client->files().downloadStoredFile(content.origin() + "/x?ticket=t&download=1", "veri.bin",
                                                               item.expected);
    ASSERT_TRUE(pumpUntil([&] { return content.requestCount() > 0; })) << "waited for the request";
    content.drip(item.body);
    // Without a Content-Length the closed connection is what ends the body. Only then can "hello"
    // be known to be 5 bytes of 10 rather than a slow start.
    content.closeAll();
    ASSERT_TRUE(pumpUntil([&] { return downloading.isReady(); }, 10s)) << "waited for the download to end";
    ASSERT_TRUE(downloading.error());
    EXPECT_EQ(failureText(downloading.error()), item.failure);
    // is_empty() throws on a missing path, so this also requires that the download directory
    // itself was created.
    EXPECT_TRUE(fs::is_empty(downloads)) << "a failed download leaves no file";
  }
}

class StalledDownloadTest : public VirtualTimeClientTest {};

// Runs on the test's own clock, so the half minute passes through advance() instead of real
// waiting.
TEST_F(StalledDownloadTest, AServerThatStopsSendingIsGivenUpAfter30Seconds) {
  ASSERT_TRUE(startSignedIn());
  const fs::path downloads = folder.path() / "indirilenler";
  prefs->set(kDownloadDirectoryKey, downloads.string());
  test::RawHttpServer content;
  content.answerWith("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  auto downloading = client->files().downloadStoredFile(content.origin() + "/x?ticket=t", "veri.bin", 100);
  ASSERT_TRUE(pumpUntil([&] { return content.requestCount() > 0; })) << "waited for the request";
  // 8 bytes in UTF-8 of the 100 declared: the transfer has started but cannot finish.
  content.drip("yarısı");
  // The two steps enclose the limit: at 29 s the download must still be waiting, at 31 s it must
  // have given up.
  advance(29s);
  EXPECT_FALSE(downloading.isReady());
  advance(2s);
  ASSERT_TRUE(pumpUntil([&] { return downloading.isReady(); })) << "waited for the time-out";
  EXPECT_EQ(failureText(downloading.error()), "Dosya sunucusu zamanında yanıt vermedi.");
  EXPECT_TRUE(fs::is_empty(downloads));
  // Giving up also has to close the connection, not just report the failure.
  EXPECT_EQ(content.openConnectionCount(), 0u);
}

}  // namespace
}  // namespace quatrima
