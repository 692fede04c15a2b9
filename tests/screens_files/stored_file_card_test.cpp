// The stored-file card against the development server in a real window: a friend's picture
// shows inline with its remaining time, "İndir" saves it, and a file the server removed shows
// why, without a picture or buttons.
#include <gtkmm.h>

#include "app/components/quatrima_toast.h"

#include <filesystem>

#include "app/screens/files/stored_chat_file_card.h"
#include "app/screens/files/views/stored_file_card_view.h"
#include "app/services/client/files/files_module.h"
#include "devserver/chat_file_store.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StoredFileCardTest : public DevServerClientTest {
 protected:
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ui = std::make_unique<test::DialogWindow>(900, 700);
  }
  void TearDown() override { ui.reset(); }

  // deniz sends ekin a file; the card ekin's chat would show, from the message that arrived.
  StoredChatFile sendPicture(Device& from, Device& to, const fs::path& path) {
    auto uploading = from.client->files().offerLiveFile(path.string(), dev->user("ekin").id);
    EXPECT_TRUE(pumpUntil([&] { return uploading.isReady(); }, 20s)) << "waited for the upload";
    const std::string denizId = dev->user("deniz").id;
    std::optional<StoredChatFile> file;
    EXPECT_TRUE(pumpUntil([&] {
      const FriendMessageList* messages = to.state().friendMessages().find(denizId);
      if (messages != nullptr && !messages->empty()) file = StoredChatFile::parse(messages->back().content);
      return file.has_value();
    })) << "waited for the file's message";
    return file.value_or(StoredChatFile{});
  }

  files_ui::StoredFileCardView& show(Device& device, const StoredChatFile& file) {
    Gtk::Widget* card = makeStoredChatFileCard(*device.client, file);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    box->set_halign(Gtk::ALIGN_START);
    box->set_valign(Gtk::ALIGN_START);
    box->set_margin_start(20);
    box->set_margin_top(20 + 320 * shown++);
    box->pack_start(*card, Gtk::PACK_SHRINK);
    ui->host->add_overlay(*box);
    box->show_all();
    return dynamic_cast<files_ui::StoredFileCardView&>(*card);
  }

  std::unique_ptr<test::DialogWindow> ui;
  int shown = 0;
};

TEST_F(StoredFileCardTest, APictureShowsInlineDownloadsAndAnEvictedFileSaysWhy) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  const fs::path picture = folder.path() / "manzara.png";
  const Glib::RefPtr<Gdk::Pixbuf> drawn = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 640, 320);
  drawn->fill(0x2f8fd8ff);
  drawn->save(picture.string(), "png");
  const StoredChatFile file = sendPicture(deniz, ekin, picture);
  ASSERT_FALSE(file.id.empty());

  ekin.prefs->set(kDownloadDirectoryKey, (folder.path() / "indirilenler").string());
  files_ui::StoredFileCardView& card = show(ekin, file);
  EXPECT_EQ(card.remainingLabel().get_text(), "24 saat kaldı");
  EXPECT_TRUE(card.remainingLabel().get_style_context()->has_class("plenty"));
  ASSERT_TRUE(pumpUntil([&] { return card.picture().get_visible(); })) << "waited for the inline picture";
  EXPECT_TRUE(card.openButton().get_visible());
  test::pumpFor(300ms);
  ui->screenshot("stored_file_card");

  card.downloadButton().clicked();
  EXPECT_EQ(card.downloadButton().get_label(), "Bekle…");
  ASSERT_TRUE(pumpUntil([&] { return quatrima::ui::visibleQuatrimaToast(*ui->host) != nullptr; }, 10s)) << "waited for the notice";
  EXPECT_EQ(card.downloadButton().get_label(), "İndir");
  EXPECT_TRUE(fs::exists(folder.path() / "indirilenler" / "manzara.png"));
  EXPECT_EQ(fs::file_size(folder.path() / "indirilenler" / "manzara.png"), fs::file_size(picture));

  dev->server().chatFiles().evict(file.id);
  files_ui::StoredFileCardView& evicted = show(ekin, file);
  ASSERT_TRUE(pumpUntil([&] { return evicted.remainingLabel().get_text() == "Sunucu alanı gerektiği için kaldırıldı"; }))
      << "the card shows " << evicted.remainingLabel().get_text();
  EXPECT_FALSE(evicted.downloadButton().get_mapped());
  EXPECT_FALSE(evicted.picture().get_visible());
  EXPECT_TRUE(evicted.remainingLabel().get_style_context()->has_class("urgent"));
  ui->screenshot("stored_file_card_evicted");
}

}  // namespace
}  // namespace quatrima
