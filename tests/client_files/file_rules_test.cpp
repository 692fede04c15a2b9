// The files module's pure rules as tables, and the download folder's reservations on disk.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/models/live_file_offer.h"
#include "app/models/state_error.h"
#include "app/models/stored_chat_file.h"
#include "app/models/live_file_transfer.h"
#include "app/services/client/files/file_batch.h"
#include "app/services/client/files/live_file_flow.h"
#include "app/services/client/files/received_file_downloads.h"
#include "app/services/client/files/received_file_names.h"
#include "app/services/client/files/received_file_opening.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each row pairs a sender's name with the name it must be stored under. Everything up to the last
// separator goes, for "/" and "\" alike. Trailing dots and spaces are trimmed, and a name with
// nothing left becomes "dosya". Device names such as "con" or "Lpt1" get a leading underscore in
// any letter case, with or without an ending, while "COM10" is left alone.
TEST(ReceivedFileNames, CleanWhatTheSenderChose) {
  const struct {
    std::string given;
    std::string safe;
  } cases[] = {
      {"..\\..\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"a:b*c?.txt", "a_b_c_.txt"},
      {"<x>|\"y\".pdf", "_x___y_.pdf"},
      {". . ..  ", "dosya"},
      {"", "dosya"},
      {"rapor.pdf. . ", "rapor.pdf"},
      {"con.txt", "_con.txt"},
      {"Lpt1", "_Lpt1"},
      {"COM10.txt", "COM10.txt"},
      {"nul", "_nul"},
      {".env", ".env"},
      {"tab\there\nnew", "tab_here_new"},
      {"del\x7F.txt", "del_.txt"},
      // C1 controls and the bidirectional overrides and isolates that make a name read as another.
      {"c1\xC2\x85.txt", "c1_.txt"},
      {"fatura\xE2\x80\xAEgpj.exe", "fatura_gpj.exe"},
      {"\xE2\x81\xA6x\xE2\x81\xA9.txt", "_x_.txt"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD.txt", "____.txt"},
      {"bad\xFF\xFEutf8.txt", "bad__utf8.txt"},
      {"şarkı ğüç.mp3", "şarkı ğüç.mp3"},
  };
  // Replacement is counted per character where the text decodes and per byte where it does not:
  // the two-byte C1 control and each three-byte override become one underscore, but the stray
  // bytes FF and FE become one each. Valid non-ASCII letters pass unchanged.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.given);
    EXPECT_EQ(safeReceivedFileName(item.given), item.safe);
  }
}

TEST(ReceivedFileNames, NumberedCandidatesKeepTheExtensionAndStayWithin255Bytes) {
  // The number goes between base and extension, and the split falls at the last dot, so
  // "arşiv.tar.gz" keeps only ".gz" behind the number.
  EXPECT_EQ(numberedFileName(splitFileName("rapor.pdf"), 2), "rapor (2).pdf");
  EXPECT_EQ(numberedFileName(splitFileName("arşiv.tar.gz"), 1), "arşiv.tar (1).gz");
  // A dot at the very start belongs to the base. Treated as an extension, ".env" would turn into "
  // (1).env".
  EXPECT_EQ(numberedFileName(splitFileName(".env"), 1), ".env (1)");
  EXPECT_EQ(numberedFileName(splitFileName("README"), 1), "README (1)");

  // 300 two-byte letters: cut on a character boundary, the suffix and extension kept.
  std::string longBase;
  // The base is 600 bytes long. " (12)" and ".pdf" take 9 bytes, so at most 246 bytes, or 123
  // whole letters, can remain of it under a limit of 255.
  for (int i = 0; i < 300; ++i) longBase += "ş";
  const std::string cut = numberedFileName(splitFileName(longBase + ".pdf"), 12);
  EXPECT_LE(cut.size(), kMaxFileNameBytes);
  EXPECT_TRUE(cut.ends_with(" (12).pdf"));
  // The explicit length makes the check cover exactly the bytes of the name; half a letter left at
  // the cut would fail it.
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
  // The same limit holds for the unnumbered name. With 4 bytes for ".pdf" 251 remain, an odd
  // count, so no more than 125 two-byte letters fit.
  const std::string safe = safeReceivedFileName(longBase + ".pdf");
  EXPECT_LE(safe.size(), kMaxFileNameBytes);
  EXPECT_TRUE(safe.ends_with(".pdf"));
  // An extension that is nearly the whole name is cut too.
  const std::string hugeExtension = numberedFileName(splitFileName("a." + std::string(400, 'x')), 3);
  // The extension alone has 401 bytes with its dot, so shortening the one-letter base could never
  // bring the name under the limit.
  EXPECT_LE(hugeExtension.size(), kMaxFileNameBytes);
}

// The rows sit in pairs on both sides of a limit. A binary message may hold 262,144 bytes and a
// text 4096; an empty text is accepted.
TEST(LiveFileFlow, TakesMessagesWithinTheReceiversLimits) {
  using live_file::admits;
  const struct {
    std::size_t length;
    bool text;
    // What already waits, without the message being judged. The new message is added before
    // comparing: 2,031,616 queued plus 65,536 is exactly 2,097,152 and passes, one byte more does
    // not. The count works alike, so 127 waiting messages leave room for one more and 128 leave
    // none.
    std::size_t queuedBytes;
    std::size_t queuedMessages;
    bool taken;
  } cases[] = {
      {262'144, false, 0, 0, true},         {262'145, false, 0, 0, false},
      {4096, true, 0, 0, true},             {4097, true, 0, 0, false},
      {65'536, false, 2'097'152 - 65'536, 10, true},
      {65'537, false, 2'097'152 - 65'536, 10, false},
      {1, false, 0, 127, true},             {1, false, 0, 128, false},
      {0, true, 0, 0, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(testing::Message() << item.length << (item.text ? " text" : " bytes") << " after "
                                    << item.queuedBytes << " B in " << item.queuedMessages);
    EXPECT_EQ(admits(item.length, item.text, item.queuedBytes, item.queuedMessages), item.taken);
  }
}

TEST(LiveFileFlow, CreditsAndProgressFollowBytesAndTime) {
  // Both rules take the current and the previous time as arguments, so fixed points give exact
  // borders without waiting on a clock.
  const auto t0 = std::chrono::steady_clock::time_point(100s);
  EXPECT_TRUE(live_file::creditDue(10, 0, t0, std::nullopt));  // the first chunk always
  // A credit falls due by bytes or by time. One second after the last one, 131,071 new bytes are
  // too few and 131,072 are enough.
  EXPECT_FALSE(live_file::creditDue(131'071, 0, t0 + 1s, t0));
  EXPECT_TRUE(live_file::creditDue(131'072, 0, t0 + 1s, t0));
  // Only 200,000 - 131,072 = 68,928 bytes are new here, below the byte step, so the two full
  // seconds alone decide; at 1999 ms nothing is due.
  EXPECT_TRUE(live_file::creditDue(200'000, 131'072, t0 + 2s, t0));
  EXPECT_FALSE(live_file::creditDue(200'000, 131'072, t0 + 1999ms, t0));

  EXPECT_TRUE(live_file::progressDue(1, 100, t0, std::nullopt));
  // Half the file has arrived in both calls, so only the 140 ms spacing separates them.
  EXPECT_FALSE(live_file::progressDue(50, 100, t0 + 139ms, t0));
  EXPECT_TRUE(live_file::progressDue(50, 100, t0 + 140ms, t0));
  EXPECT_TRUE(live_file::progressDue(100, 100, t0 + 1ms, t0));  // the last chunk always
  // Compared as text, so the order of the keys and the missing spaces are part of the expectation.
  EXPECT_EQ(live_file::creditMessage(131072), R"({"type":"credit","window":524288,"received":131072})");
}

TEST(LiveFileOffers, ReadTheOfferFrame) {
  const auto offer = [](nlohmann::json frame) {
    // The frame is taken by value, so adding the type changes only this call's copy.
    frame["type"] = "fileOffer";
    return LiveFileOffer::fromFrame(frame);
  };
  // The size may come as a decimal string. The sender's name is left out, which yields the
  // fallback text rather than a refusal.
  const std::optional<LiveFileOffer> full =
      offer({{"transferId", "t1"}, {"fromClientId", "c2"}, {"fromUserId", "u2"}, {"fileName", "a.txt"}, {"size", "12"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->fromName, "Bilinmeyen kullanıcı");
  EXPECT_EQ(full->size, 12);
  // The file name is optional as well, and so is the user id, which this frame and the next lack.
  EXPECT_EQ(offer({{"transferId", "t1"}, {"fromClientId", "c2"}, {"size", 5}})->fileName, "dosya");
  // 2,147,483,648 is the largest size accepted; the list below holds the value one above it.
  EXPECT_EQ(offer({{"transferId", "t1"}, {"fromClientId", "c2"}, {"size", 2147483648LL}})->size, 2147483648LL);
  // The last entry is a JSON null. Zero, negative, fractional and non-numeric sizes refuse the
  // whole offer; none is rounded or replaced by a default.
  for (const nlohmann::json& size : {nlohmann::json(0), nlohmann::json(-1), nlohmann::json(1.5),
                                     nlohmann::json("x"), nlohmann::json(2147483649LL), nlohmann::json()}) {
    SCOPED_TRACE(size.dump());
    EXPECT_FALSE(offer({{"transferId", "t1"}, {"fromClientId", "c2"}, {"size", size}}));
  }
  // Without a transfer id or a sending client there is no offer, however valid the rest is.
  EXPECT_FALSE(offer({{"fromClientId", "c2"}, {"size", 5}}));
  EXPECT_FALSE(offer({{"transferId", "t1"}, {"size", 5}}));
}

TEST(LiveFileTransferEvents, ProgressIsClampedAndZeroWithoutATotal) {
  LiveFileTransferEvent event;
  // Nothing is set yet, so this covers the missing total, where a plain division would have no
  // meaningful result.
  EXPECT_EQ(event.progress(), 0.0);
  event.total = 10;
  // 25 of 10 would be 2.5; the result stops at 1.
  event.received = 25;
  EXPECT_EQ(event.progress(), 1.0);
  event.received = 5;
  EXPECT_EQ(event.progress(), 0.5);
}

// Lower-case hex in groups of 8-4-4-4-12. The refusal table below derives its bad ids from this
// form, one a digit short and one in upper case.
constexpr const char* kId = "0123abcd-0123-4567-89ab-0123456789ab";

std::string fileText(nlohmann::json file) { return std::string(kStoredChatFilePrefix) + file.dump(); }

// The valid base that the refusal cases alter one key at a time. It has no "state", and its size
// has a fraction on purpose: parsing cuts 2048.7 to 2048 and takes the missing state as "ready".
nlohmann::json fileJson() {
  return {{"id", kId}, {"name", "Rapor.PDF"}, {"mime", "application/pdf"}, {"size", 2048.7}, {"expiresAt", "2026-01-02T10:00:00Z"}};
}

TEST(StoredChatFiles, ParseOnlyWellFormedChatTexts) {
  const std::optional<StoredChatFile> parsed = StoredChatFile::parse(fileText(fileJson()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size, 2048);
  EXPECT_EQ(parsed->state, "ready");
  EXPECT_EQ(chatContentPreview(fileText(fileJson())), "Rapor.PDF");

  const auto with = [](const char* key, nlohmann::json value) {
    nlohmann::json file = fileJson();
    // A discarded value is the signal to remove the key, since a JSON null would be a present key
    // with a null value.
    if (value.is_discarded()) file.erase(key);
    else file[key] = std::move(value);
    return fileText(file);
  };
  // Each text breaks one rule. A size given as a string is refused here, unlike in a live offer,
  // and a state that is present must be a string.
  const std::string refused[] = {
      with("id", std::string(kId).substr(1)),
      with("id", "0123ABCD-0123-4567-89ab-0123456789ab"),
      with("size", 0),
      with("size", 2147483649LL),
      with("size", "12"),
      with("expiresAt", "yarın"),
      with("name", nlohmann::json::value_t::discarded),
      with("state", 3),
      "quatrima-file:[]",
      "quatrima-file:{",
      "başka bir mesaj",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(StoredChatFile::parse(text));
    // A text that does not parse is previewed unchanged, so an ordinary message that merely
    // resembles a file stays readable.
    EXPECT_EQ(chatContentPreview(text), text);
  }
}

TEST(StoredChatFiles, RemainingTimeTexts) {
  StoredChatFile file = *StoredChatFile::parse(fileText(fileJson()));
  // The moments tested are counted back from the parsed expiry, so the table does not depend on
  // today's date.
  const DateTime end = file.expiresAt;
  const struct {
    std::chrono::seconds before;
    std::string state;
    std::string text;
  } cases[] = {
      {59min + 30s, "ready", "60 dakika kaldı"}, {60min, "ready", "1 saat kaldı"}, {61min, "ready", "2 saat kaldı"},
      {20s, "ready", "1 dakika kaldı"},          {-1s, "ready", "Dosyanın saklama süresi doldu"},
      {5h, "evicted", "Sunucu alanı gerektiği için kaldırıldı"}, {5h, "deleted", "Dosyanın saklama süresi doldu"},
  };
  // Time left is rounded up: 59 min 30 s reads as 60 minutes, 61 minutes as 2 hours and 20 s as 1
  // minute. From 60 minutes on the unit is hours.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.text);
    file.state = item.state;
    EXPECT_EQ(file.remaining(end - item.before), item.text);
    // Any state in the table other than "ready" counts as expired, even with five hours left.
    EXPECT_EQ(file.expired(end - item.before), item.state != "ready" || item.before <= 0s);
  }
}

// The ending is compared without regard to case and only the last one counts. A missing or
// unlisted ending, such as ".gz", gives the general binary type.
TEST(StoredChatFiles, ContentTypesByEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"Rapor.PDF", "application/pdf"}, {"foto.JPEG", "image/jpeg"}, {"a.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"}, {"ses.opus", "audio/ogg"}, {"film.mkv", "video/x-matroska"},
      {"not.txt", "text/plain"}};
  for (const auto& [name, type] : cases) EXPECT_EQ(mimeForFileName(name), type) << name;
}

TEST(FileBatches, RunInOrderAndListFailures) {
  qtk::ScopedVirtualScheduler time;
  std::vector<std::string> ran;
  auto batch = processTransferFiles({"/a/one.txt", "/b/two.txt", "/c/three.txt"}, [&](const std::string& path) {
    ran.push_back(path);
    // The second of three fails through its future, so the test shows that the third still runs.
    if (path.ends_with("two.txt")) return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("Dosya yüklenemedi.")));
    return qtk::Future<void>::ready();
  });
  ASSERT_TRUE(test::pumpUntil([&] { return batch.isReady(); }, &time)) << "waited for the batch";
  // The batch completes with a value although one item failed; the failure travels inside the
  // result.
  const FileBatchResult result = batch.get();
  EXPECT_EQ(ran.size(), 3u);
  // Only the two successes are counted, and the failed file is listed by its name without the
  // folder.
  EXPECT_EQ(result.summary(), "2 dosya için işlem başlatıldı.\nGönderilemeyenler: \ntwo.txt: Dosya yüklenemedi.");
  EXPECT_EQ((FileBatchResult{3, {}}).summary(), "3 dosya için işlem başlatıldı.");
}

// The second argument is the beginning of the file's content. Either a program's ending, in any
// case, or a program's first bytes is enough, so a script called "belge.pdf" is still caught.
TEST(ReceivedFileOpening, ProgramsShowTheirFolder) {
  EXPECT_TRUE(opensAsProgram("kur.desktop", ""));
  EXPECT_TRUE(opensAsProgram("x.SH", ""));
  EXPECT_TRUE(opensAsProgram("setup.exe", ""));
  EXPECT_TRUE(opensAsProgram("belge.pdf", "#!/bin/sh\n"));
  // The literal is split because "E" is a hex digit: written together, the escape would run on as
  // \x7FE.
  EXPECT_TRUE(opensAsProgram("resim.png", "\x7F" "ELF"));
  EXPECT_FALSE(opensAsProgram("resim.png", "\x89PNG"));
  EXPECT_FALSE(opensAsProgram("notlar.txt", "merhaba"));
}

TEST(DownloadReservations, TakeAFreshFileWithoutFollowingLinks) {
  test::TempFolder folder;
  const fs::path root = folder.path() / "indirilenler";
  const auto reserve = [&](const std::string& name) { return reserveDownloadIn(root.string(), name); };
  // Held until the end of the test, where its path serves as a file standing in the way of a
  // folder.
  const auto first = reserve("rapor.pdf");
  EXPECT_EQ(fs::path(first->path()).filename(), "rapor.pdf");  // the folder was created
  // A file that no reservation made takes the first number, so the next free candidate is 2.
  std::ofstream(root / "rapor (1).pdf") << "x";
  EXPECT_EQ(fs::path(reserve("rapor.pdf")->path()).filename(), "rapor (2).pdf");
  // The handle is dropped at once, yet the next call must find the name taken: the file on disk
  // holds the reservation.
  reserve("arşiv.tar.gz");
  EXPECT_EQ(fs::path(reserve("arşiv.tar.gz")->path()).filename(), "arşiv.tar (1).gz");

  // A link planted at the name, even a dangling one, is never written through.
  const fs::path outside = folder.path() / "hedef";
  // The target does not exist, and an existence check that follows links would report the name as
  // free.
  fs::create_symlink(outside, root / "link.txt");
  const auto linked = reserve("link.txt");
  EXPECT_EQ(fs::path(linked->path()).filename(), "link (1).txt");
  ASSERT_EQ(::write(linked->descriptor(), "abc", 3), 3);
  // Had the descriptor been opened through the link, the write above would have created this file.
  EXPECT_FALSE(fs::exists(outside));
  struct stat info {};
  ASSERT_EQ(::stat(linked->path().c_str(), &info), 0);
  // The mask covers the execute bits of owner, group and others together.
  EXPECT_EQ(info.st_mode & 0111, 0u) << "a received file is never executable";

  // Discarding deletes the file, while the object still reports the path it had.
  linked->discard();
  EXPECT_FALSE(fs::exists(linked->path()));
  // A folder that cannot be made (a file stands in its way) is an error, not a guess.
  EXPECT_THROW(reserveDownloadIn(first->path() + "/alt", "x"), StateError);
}

}  // namespace
}  // namespace quatrima
