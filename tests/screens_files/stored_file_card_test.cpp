// The stored-file card against the development server in a real window: a friend's picture
// shows inline with its remaining time, "İndir" saves it, and a file the server removed shows
// why, without a picture or buttons.
#include <gtkmm.h>

#include "app/components/quatrima_toast.h"

#include <filesystem>

#include "devserver/chat_file_store.h"
#include "tests/screens_files/stored_file_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using StoredFileCardTest = test::StoredFileCardFixture;

TEST_F(StoredFileCardTest, APictureShowsInlineDownloadsAndAnEvictedFileSaysWhy) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  const fs::path picture = folder.path() / "manzara.png";
  const Glib::RefPtr<Gdk::Pixbuf> drawn = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 640, 320);
  // Pixbuf::create leaves the pixels unset, so the fill gives the file defined content. The value
  // is RGBA, and its last byte has no effect because the pixbuf has no alpha.
  drawn->fill(0x2f8fd8ff);
  drawn->save(picture.string(), "png");
  const StoredChatFile file = send(deniz, ekin, picture);
  // send() only records its failures and then returns an empty StoredChatFile, so the test has to
  // stop here itself.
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
  // clicked() runs its handlers before it returns and the main loop has not turned since, so the
  // busy label must be set within the click itself.
  EXPECT_EQ(card.downloadButton().get_label(), "Bekle…");
  ASSERT_TRUE(pumpUntil([&] { return quatrima::ui::visibleQuatrimaToast(*ui->host) != nullptr; }, 10s)) << "waited for the notice";
  EXPECT_EQ(card.downloadButton().get_label(), "İndir");
  EXPECT_TRUE(fs::exists(folder.path() / "indirilenler" / "manzara.png"));
  EXPECT_EQ(fs::file_size(folder.path() / "indirilenler" / "manzara.png"), fs::file_size(picture));

  dev->server().chatFiles().evict(file.id);
  // Built from the same StoredChatFile as the first card, so only the server can tell it of the
  // removal. It sits below that card, at a top margin of 20 + 320 * 1 = 340.
  files_ui::StoredFileCardView& evicted = show(ekin, file);
  ASSERT_TRUE(pumpUntil([&] { return evicted.remainingLabel().get_text() == "Sunucu alanı gerektiği için kaldırıldı"; }))
      << "the card shows " << evicted.remainingLabel().get_text();
  // Mapped is also false when a parent is hidden, whereas get_visible reads only the widget's own
  // flag.
  EXPECT_FALSE(evicted.downloadButton().get_mapped());
  EXPECT_FALSE(evicted.picture().get_visible());
  EXPECT_TRUE(evicted.remainingLabel().get_style_context()->has_class("urgent"));
  ui->screenshot("stored_file_card_evicted");
}

}  // namespace
}  // namespace quatrima
