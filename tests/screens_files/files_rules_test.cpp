// The file views' rules as tables: sizes, card titles and lifetimes, the card order, the drop
// text, the remaining-time colour, and offers asked one at a time.
#include <gtest/gtest.h>

#include "app/screens/files/logic/file_transfer_texts.h"
#include "app/screens/files/logic/offer_queue.h"
#include "tests/support/loop_pump.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::files_ui {
namespace {

using namespace std::chrono_literals;
using Stage = LiveFileTransferStage;

TEST(FileTexts, ByteSizesUseAPointAndTheStatedDecimals) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},       {1024, "1.0 KB"},      {10239, "10.0 KB"},
      {10240, "10 KB"},     {1048575, "1024 KB"},   {1048576, "1.0 MB"},   {5 * 1048576 + 524288, "5.5 MB"},
      {1073741824, "1.00 GB"}, {2147483648LL, "2.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatFileBytes(bytes), text) << bytes;
  EXPECT_EQ(storedFileSizeText(12'897'485), "12.3 MB");
  EXPECT_EQ(storedFileSizeText(1), "0.0 MB");
}

TEST(FileTexts, CardTitlesByStageAndDirection) {
  const struct {
    Stage stage;
    const char* upload;
    const char* other;
  } cases[] = {
      {Stage::waiting, "Onay bekleniyor", "Onay bekleniyor"},
      {Stage::connecting, "Sunucuya yükleniyor", "Doğrudan bağlanıyor"},
      {Stage::transferring, "Sunucuya yükleniyor", "Canlı aktarılıyor"},
      {Stage::completed, "Aktarım tamamlandı", "Aktarım tamamlandı"},
      {Stage::rejected, "Dosya reddedildi", "Dosya reddedildi"},
      {Stage::cancelled, "Aktarım iptal edildi", "Aktarım iptal edildi"},
      {Stage::failed, "Aktarım başarısız", "Aktarım başarısız"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(transferStageTitle(item.stage, true), item.upload);
    EXPECT_EQ(transferStageTitle(item.stage, false), item.other);
  }
}

TEST(FileTexts, WhichCardsLeaveByThemselves) {
  const auto event = [](Stage stage, std::optional<std::string> saved) {
    LiveFileTransferEvent made;
    made.stage = stage;
    made.savedPath = std::move(saved);
    return made;
  };
  EXPECT_TRUE(transferCardLeavesByItself(event(Stage::failed, std::nullopt)));
  EXPECT_TRUE(transferCardLeavesByItself(event(Stage::rejected, std::nullopt)));
  EXPECT_TRUE(transferCardLeavesByItself(event(Stage::cancelled, std::nullopt)));
  EXPECT_TRUE(transferCardLeavesByItself(event(Stage::completed, std::nullopt)));
  EXPECT_TRUE(transferCardLeavesByItself(event(Stage::completed, "")));
  EXPECT_FALSE(transferCardLeavesByItself(event(Stage::completed, "/x/a.pdf")));
  EXPECT_TRUE(transferCardOpensFile(event(Stage::completed, "/x/a.pdf")));
  EXPECT_FALSE(transferCardLeavesByItself(event(Stage::transferring, std::nullopt)));
  EXPECT_TRUE(transferProgressUnknown(Stage::connecting));
  EXPECT_FALSE(transferProgressUnknown(Stage::transferring));
}

TEST(FileTexts, CardsKeepTheirPlaceNewestTransferFirst) {
  TransferCards cards;
  const auto event = [](const char* id, Stage stage) {
    LiveFileTransferEvent made;
    made.transferId = id;
    made.stage = stage;
    return made;
  };
  cards.store(event("a", Stage::connecting));
  cards.store(event("b", Stage::connecting));
  cards.store(event("a", Stage::transferring));
  std::vector<LiveFileTransferEvent> shown = cards.newestFirst();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].transferId, "b");
  EXPECT_EQ(shown[1].stage, Stage::transferring);
  EXPECT_TRUE(cards.remove("b"));
  EXPECT_FALSE(cards.remove("b"));
  EXPECT_EQ(cards.newestFirst().size(), 1u);
}

TEST(FileTexts, DroppedFilesShowFiveNamesAndACount) {
  EXPECT_EQ(droppedFilesText({"/a/1.txt", "2.txt"}), "1.txt\n2.txt");
  EXPECT_EQ(droppedFilesText({"/1", "/2", "/3", "/4", "/5", "/6", "/7"}), "1\n2\n3\n4\n5\n+2 dosya");
}

TEST(FileTexts, RemainingTimeColours) {
  StoredChatFile file;
  file.state = "ready";
  file.expiresAt = DateTime(std::chrono::hours(1000));
  const struct {
    std::chrono::minutes left;
    RemainingTone tone;
  } cases[] = {{180min, RemainingTone::urgent}, {181min, RemainingTone::soon}, {720min, RemainingTone::soon},
               {721min, RemainingTone::plenty}, {-5min, RemainingTone::urgent}};
  for (const auto& item : cases) {
    EXPECT_EQ(remainingTone(file, file.expiresAt - item.left), item.tone) << item.left.count();
  }
  file.state = "evicted";
  EXPECT_EQ(remainingTone(file, file.expiresAt - 1000min), RemainingTone::urgent);
  file.state = "ready";
  file.mime = "image/png";
  file.size = 10'485'760;
  EXPECT_TRUE(previewsInline(file));
  file.size += 1;
  EXPECT_FALSE(previewsInline(file));
  file.mime = "video/mp4";
  file.size = 10;
  EXPECT_FALSE(previewsInline(file));
}

TEST(IncomingOffers, RunOneAfterAnotherEvenWhenOneFails) {
  qtk::ScopedVirtualScheduler time;
  IncomingFileOfferQueue queue;
  std::vector<std::string> steps;
  qtk::Completer<void> firstDialog;
  std::vector<std::string> errors;
  queue.add([&] {
    steps.push_back("first starts");
    return firstDialog.future();
  }, [&](std::exception_ptr) { errors.push_back("first"); });
  queue.add([&] {
    steps.push_back("second starts");
    return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("x")));
  }, [&](std::exception_ptr) { errors.push_back("second"); });
  queue.add([&] {
    steps.push_back("third starts");
    return qtk::Future<void>::ready();
  }, {});
  test::pumpFor(10ms, &time);
  EXPECT_EQ(steps, std::vector<std::string>{"first starts"});
  firstDialog.complete();
  test::pumpUntil([&] { return steps.size() == 3; }, &time);
  EXPECT_EQ(steps, (std::vector<std::string>{"first starts", "second starts", "third starts"}));
  EXPECT_EQ(errors, std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace quatrima::files_ui
