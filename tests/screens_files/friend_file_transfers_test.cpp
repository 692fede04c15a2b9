// The home screen's file transfers in a real window: offers asked one at a time and answered,
// the cards of a transfer's events (kept in place, newest first, gone 4 s after a finished
// upload, kept with "Aç" after a download), and dropped files confirmed before sending.
#include <gtkmm.h>

#include "app/components/quatrima_toast.h"

#include "app/screens/files/friend_file_transfers.h"
#include "app/screens/files/views/transfer_cards_view.h"
#include "app/services/client/files/files_module.h"
#include "tests/support/dialog_host_fixture.h"
#include "tests/support/themed_display.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Stage = LiveFileTransferStage;

// A signed-in client and a window whose overlay hosts the dialogs, on virtual time: the card
// removals and the dialogs' fades move only when the test says.
class FriendFileTransfersTest : public ClientTest {
 protected:
  FriendFileTransfersTest() : ClientTest(true) {}

  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(startSignedIn());
    ui = std::make_unique<test::DialogWindow>(1280, 820, time.get());
    column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    transfers = std::make_unique<FriendFileTransfers>(*client, *ui->host,
                                                      FriendFileTransfers::Options{.friendsShown = [this] { return friendsShown; }});
    ui->host->add_overlay(*column);
    column->set_valign(Gtk::ALIGN_END);
    column->set_size_request(420, -1);
    column->pack_start(transfers->cardsView(), Gtk::PACK_SHRINK);
    column->show();
    settle();
  }
  void TearDown() override {
    transfers.reset();
    ui.reset();
  }

  void receive(const json& frame) {
    server->latest().send(frame);
    settle();
  }
  // Answers the dialog on show and lets its fade end.
  void answer(const std::string& button) {
    ASSERT_TRUE(ui->click("", button)) << "no " << button << " button";
    advanceBy(400ms);
  }

  void settle() { test::pumpFor(80ms, time.get()); }
  void advanceBy(std::chrono::milliseconds by) {
    time->advance(by);
    settle();
  }

  void offer(const std::string& id, const std::string& fileName) {
    receive({{"type", "fileOffer"}, {"transferId", id}, {"fromClientId", "c2"}, {"fromUserId", "u2"},
             {"fromName", "Ayşe"}, {"fileName", fileName}, {"size", 1536}});
    settle();
  }

  void emit(const std::string& id, Stage stage, bool stored, std::optional<std::string> saved = std::nullopt) {
    LiveFileTransferEvent event;
    event.transferId = id;
    event.stage = stage;
    event.fileName = id + ".pdf";
    event.peerName = stored ? "Sunucu" : "Ayşe";
    event.total = 1000;
    event.received = stage == Stage::completed ? 1000 : 400;
    event.stored = stored;
    event.savedPath = std::move(saved);
    event.message = stage == Stage::failed ? "Dosya yüklenemedi." : "";
    client->fileTransferEvents().add(event);
    settle();
  }

  files_ui::TransferCardsView& cards() { return static_cast<files_ui::TransferCardsView&>(transfers->cardsView()); }

  std::unique_ptr<test::DialogWindow> ui;
  Gtk::Box* column = nullptr;
  std::unique_ptr<FriendFileTransfers> transfers;
  bool friendsShown = true;
};

TEST_F(FriendFileTransfersTest, OffersAreAskedOneAtATimeAndAnswered) {
  offer("t1", "rapor.pdf");
  offer("t2", "foto.png");
  ASSERT_TRUE(ui->await<Gtk::Label>("", "Ayşe dosya göndermek istiyor")) << "the first offer's dialog";
  EXPECT_TRUE(ui->find<Gtk::Label>("", "rapor.pdf"));
  EXPECT_TRUE(ui->find<Gtk::Label>("", "1.5 KB"));
  EXPECT_FALSE(ui->find<Gtk::Label>("", "foto.png")) << "two dialogs at once";
  advanceBy(300ms);
  ui->screenshot("file_offer_dialog");
  // Acknowledged: no other screen asks about it again.
  EXPECT_EQ(client->files().pendingLiveFileOffers().size(), 1u);

  answer("Reddet");
  ASSERT_TRUE(test::pumpUntil([&] { return server->countOfType("fileOfferResponse") == 1; }, time.get()));
  EXPECT_EQ(server->framesOfType("fileOfferResponse")[0]["transferId"], "t1");
  EXPECT_EQ(server->framesOfType("fileOfferResponse")[0]["accepted"], false);

  // The second: yes, but no download folder can be found, so the sender hears no.
  advanceBy(100ms);
  ASSERT_TRUE(ui->await<Gtk::Label>("", "foto.png")) << "the second offer's dialog";
  prefs->set(kDownloadDirectoryKey, "/proc/self/indirilemez");
  answer("Onayla ve indir");
  ASSERT_TRUE(test::pumpUntil([&] { return server->countOfType("fileOfferResponse") == 2; }, time.get()))
      << "the refused offer was never answered";
  EXPECT_EQ(server->framesOfType("fileOfferResponse")[1]["accepted"], false);
  EXPECT_TRUE(quatrima::ui::visibleQuatrimaToast(*ui->host));

  // An offer withdrawn while another is asked about is never asked.
  offer("t3", "ilk.txt");
  offer("t4", "geri.txt");
  ASSERT_TRUE(ui->await<Gtk::Label>("", "ilk.txt"));
  receive({{"type", "fileTransferCancelled"}, {"transferId", "t4"}});
  answer("Reddet");
  advanceBy(100ms);
  EXPECT_FALSE(ui->find<Gtk::Label>("", "geri.txt"));
  EXPECT_EQ(server->countOfType("fileOfferResponse"), 3u);
}

TEST_F(FriendFileTransfersTest, CardsFollowTheirTransfers) {
  emit("yukleme", Stage::connecting, true);
  emit("indirme", Stage::transferring, false);
  emit("yukleme", Stage::transferring, true);
  ASSERT_TRUE(cards().card("yukleme") && cards().card("indirme"));
  EXPECT_EQ(cards().card("yukleme")->title(), "Sunucuya yükleniyor • yukleme.pdf");
  EXPECT_EQ(cards().card("indirme")->title(), "Canlı aktarılıyor • indirme.pdf");
  ui->screenshot("file_transfer_cards");

  emit("yukleme", Stage::completed, true);
  emit("indirme", Stage::completed, false, "/tmp/indirme.pdf");
  EXPECT_TRUE(cards().card("indirme")->openRowShown());
  advanceBy(3900ms);
  EXPECT_TRUE(cards().card("yukleme")) << "gone before 4 s";
  advanceBy(200ms);
  EXPECT_FALSE(cards().card("yukleme")) << "a finished upload's card stays";
  EXPECT_TRUE(cards().card("indirme")) << "a completed download's card went by itself";

  // "Aç" opens the file; "Kapat" removes the card at once.
  cards().card("indirme")->openButton().clicked();
  settle();
  cards().card("indirme")->trailingButton().clicked();
  settle();
  EXPECT_FALSE(cards().card("indirme"));
  EXPECT_FALSE(cards().get_visible());

  // A running transfer's button cancels it (nothing runs under the id here, so nothing is sent).
  emit("canli", Stage::transferring, false);
  cards().card("canli")->trailingButton().clicked();
  settle();
  EXPECT_TRUE(cards().card("canli"));
}

TEST_F(FriendFileTransfersTest, DroppedFilesGoToTheSelectedFriendAfterConfirmation) {
  const auto selectFriend = [&](const std::string& status) {
    FriendInfo entry;
    entry.userId = "u2";
    entry.name = "Ayşe";
    entry.status = status;
    entry.incoming = status == "pending";
    QuatrimaStateChanges changes;
    changes.friends = FriendInfoList({entry});
    changes.selectedFriendId = "u2";
    QuatrimaClientTestAccess::update(*client, changes);
  };
  std::vector<std::string> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back("/yok/dosya" + std::to_string(i) + ".txt");

  auto ignored = transfers->filesDropped(seven);  // no friend selected
  settle();
  EXPECT_FALSE(ui->find<Gtk::Label>("", "Ayşe kişisine dosya gönder"));
  selectFriend("pending");  // a request, not a friend yet
  ignored = transfers->filesDropped(seven);
  settle();
  EXPECT_FALSE(ui->find<Gtk::Label>("", "Ayşe kişisine dosya gönder"));
  selectFriend("accepted");
  friendsShown = false;
  ignored = transfers->filesDropped(seven);
  settle();
  EXPECT_FALSE(ui->find<Gtk::Label>("", "Ayşe kişisine dosya gönder")) << "the rooms section takes no drop";

  friendsShown = true;
  auto dropping = transfers->filesDropped(seven);
  ASSERT_TRUE(ui->await<Gtk::Label>("", "Ayşe kişisine dosya gönder"));
  EXPECT_TRUE(ui->find<Gtk::Label>("", "dosya1.txt\ndosya2.txt\ndosya3.txt\ndosya4.txt\ndosya5.txt\n+2 dosya"));
  auto second = transfers->filesDropped({"/yok/başka.txt"});  // while one is confirmed
  advanceBy(300ms);
  ui->screenshot("file_drop_confirmation");
  answer("Gönder");
  ASSERT_TRUE(test::pumpUntil([&] { return dropping.isReady(); }, time.get())) << "waited for the batch";
  // The files do not exist: each fails before any upload, and the notice lists them.
  Gtk::Widget* toast = quatrima::ui::visibleQuatrimaToast(*ui->host);
  ASSERT_TRUE(toast);
  EXPECT_TRUE(second.isReady());
}

}  // namespace
}  // namespace quatrima
