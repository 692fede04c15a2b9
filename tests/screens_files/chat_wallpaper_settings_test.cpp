// The chat wallpaper's settings row in a real window: "Görsel seç" opens the desktop's picture
// dialog with the "Görseller" filter, the picked picture becomes the preview's background, a
// file that is no picture shows the row's one failure text, and "Varsayılana dön" clears it.
#include <gtkmm.h>

#include <filesystem>
#include <fstream>

#include "app/components/chat_background.h"
#include "app/screens/files/chat_wallpaper_settings.h"
#include "app/screens/files/views/chat_wallpaper_settings_view.h"
#include "app/screens/files/views/file_picking.h"
#include "app/services/chat_wallpaper/chat_wallpaper.h"
#include "tests/support/dialog_host_fixture.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The open dialog GtkFileChooserNative shows where no portal runs (as in the test session).
GtkFileChooser* shownFileDialog() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
      found = GTK_FILE_CHOOSER(at->data);
    }
  }
  g_list_free(windows);
  return found;
}

class ChatWallpaperSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ui = std::make_unique<test::DialogWindow>(520, 420);
  }
  void TearDown() override { ui.reset(); }

  fs::path picture(const std::string& name, guint32 rgba) {
    const fs::path path = folder.path() / name;
    const Glib::RefPtr<Gdk::Pixbuf> drawn = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 320, 200);
    drawn->fill(rgba);
    drawn->save(path.string(), "png");
    return path;
  }

  files_ui::ChatWallpaperSettingsView& show(PictureDialog dialog) {
    Gtk::Widget* row = makeChatWallpaperSettings(*wallpaper, std::move(dialog));
    row->set_margin_start(16);
    row->set_margin_end(16);
    row->set_valign(Gtk::ALIGN_START);
    ui->host->add_overlay(*row);
    row->show();
    return dynamic_cast<files_ui::ChatWallpaperSettingsView&>(*row);
  }

  ui::ChatBackground& background(files_ui::ChatWallpaperSettingsView& row) {
    return dynamic_cast<ui::ChatBackground&>(row.preview());
  }

  test::TempFolder folder;
  std::shared_ptr<ChatWallpaper> wallpaper =
      ChatWallpaper::make(std::make_shared<platform::InMemoryPreferenceStore>(), folder.path() / "support");
  std::unique_ptr<test::DialogWindow> ui;
};

TEST_F(ChatWallpaperSettingsTest, TheDesktopDialogOffersPicturesAndItsChoiceBecomesTheBackground) {
  const fs::path chosen = picture("deniz.png", 0xd8508fff);
  auto& row = show({});
  row.pickButton().clicked();
  GtkFileChooser* dialog = nullptr;
  ASSERT_TRUE(test::pumpUntil([&] { return (dialog = shownFileDialog()) != nullptr; })) << "waited for the open dialog";
  EXPECT_EQ(row.pickButton().get_label(), "Hazırlanıyor…");
  EXPECT_FALSE(row.resetButton().get_sensitive());
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(dialog));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(dialog);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Görseller");
  ASSERT_TRUE(gtk_file_chooser_select_filename(dialog, chosen.c_str()));
  // The dialog selects once it has read the folder.
  ASSERT_TRUE(test::pumpUntil([&] {
    gchar* selected = gtk_file_chooser_get_filename(dialog);
    const bool done = selected != nullptr && chosen == selected;
    g_free(selected);
    return done;
  })) << "waited for the dialog to select " << chosen;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  ASSERT_TRUE(test::pumpUntil([&] { return background(row).hasPicture(); }, nullptr, 10s))
      << "waited for the picked picture behind the preview";
  EXPECT_EQ(row.pickButton().get_label(), "Görsel seç");
  EXPECT_FALSE(row.errorLabel().get_visible());
  ASSERT_TRUE(wallpaper->value());
  EXPECT_EQ(wallpaper->value()->parent_path(), wallpaper->folder());
  ui->screenshot("chat_wallpaper_settings");

  // Cancelled: nothing changes.
  const fs::path kept = *wallpaper->value();
  row.pickButton().clicked();
  ASSERT_TRUE(test::pumpUntil([&] { return (dialog = shownFileDialog()) != nullptr; })) << "waited for the open dialog";
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(test::pumpUntil([&] { return row.pickButton().get_sensitive(); })) << "waited for the row to be free";
  EXPECT_EQ(wallpaper->value(), kept);
  EXPECT_FALSE(row.errorLabel().get_visible());
}

TEST_F(ChatWallpaperSettingsTest, AFileThatIsNoPictureShowsTheRowsTextAndResetClearsTheBackground) {
  const fs::path first = picture("ilk.png", 0x38f6a1ff);
  const fs::path notAPicture = folder.path() / "notlar.png";
  std::ofstream(notAPicture) << "bu bir görsel değil";
  std::vector<fs::path> picks = {first, notAPicture};
  auto& row = show([&picks](Gtk::Window*) {
    const fs::path next = picks.front();
    picks.erase(picks.begin());
    return qtk::Future<std::optional<std::string>>::ready(next.string());
  });

  row.pickButton().clicked();
  ASSERT_TRUE(test::pumpUntil([&] { return background(row).hasPicture(); }, nullptr, 10s)) << "waited for the picture";
  row.pickButton().clicked();
  ASSERT_TRUE(test::pumpUntil([&] { return row.errorLabel().get_visible(); }, nullptr, 10s)) << "waited for the failure";
  EXPECT_EQ(row.errorLabel().get_text(), files_ui::wallpaper_text::kFailed);
  EXPECT_TRUE(background(row).hasPicture()) << "the previous picture stays";
  ui->screenshot("chat_wallpaper_settings_failed");

  row.resetButton().clicked();
  ASSERT_TRUE(test::pumpUntil([&] { return !background(row).hasPicture(); }, nullptr, 10s)) << "waited for the default";
  EXPECT_FALSE(row.errorLabel().get_visible());
  EXPECT_EQ(wallpaper->value(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(wallpaper->folder()));
}

}  // namespace
}  // namespace quatrima
