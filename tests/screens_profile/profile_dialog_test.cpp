// The own profile dialog and its colour dialog in a real window against the fake server: the
// working copy, the pages and their errors, the picture's limits, the last-seen question, the
// form that follows the window's width, and the exact frames a save sends.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <filesystem>
#include <fstream>

#include "app/components/copy_profile_link_button.h"
#include "app/components/quatrima_toast.h"
#include "app/models/profile_links.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/color_dialog.h"
#include "app/screens/profile/views/profile_dialog_view.h"
#include "app/screens/shell/views/snack_bar.h"
#include "tests/screens_profile/profile_test_images.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using profile::ProfileDialogView;
using profile::ProfilePage;

class ProfileDialog : public test::DialogHostTest {
 protected:
  void TearDown() override {
    // closed is empty in a test that opened no dialog, and the checks run in this order so that an
    // empty optional is not read. A dialog left open by a failed ASSERT is cancelled while its
    // window still exists.
    if (closed && !closed->isReady() && view() != nullptr) {
      ui->click("profile-cancel");
      pumpUntil([&] { return closed->isReady(); });
    }
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // keep the base class from its own TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    test::DialogHostTest::TearDown();
  }

  // Looks the dialog up afresh on each call, so null also answers whether one is still in the
  // window.
  ProfileDialogView* view() { return ui->find<ProfileDialogView>("profile-dialog"); }

  // Gives null, and not a failure of its own, when no dialog comes up, so each caller asserts the
  // result before using it.
  ProfileDialogView* open() {
    // A closed dialog stays in the window while it fades. Without this wait the lookup at the end
    // could find the old dialog instead of the new one.
    EXPECT_TRUE(pumpUntil([&] { return view() == nullptr; })) << "the dialog before faded out";
    ProfileDialogHooks hooks;
    // The hook reads picked at the moment of the click, so a test sets picked first and then
    // presses the choose button. The future it hands back is ready at once, with no real file
    // chooser on the screen.
    hooks.choosePictureFile = [this] { return qtk::Future<std::optional<std::string>>::ready(picked); };
    closed = openProfileDialog(*ui->host, *client, hooks);
    return ui->await<ProfileDialogView>("profile-dialog");
  }

  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before its path is handed out. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // Needs an earlier open(), since it reads through closed without testing it.
  bool closesWithin() { return pumpUntil([&] { return closed->isReady(); }); }

  // Escape as the keyboard sends it: to the window's focused widget, then up its parents.
  void pressEscape() {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference to the event's window, so the event has to be given one of
    // its own here; otherwise the window would lose a reference it still needs.
    event->key.window = GDK_WINDOW(g_object_ref(ui->window->get_window()->gobj()));
    event->key.keyval = GDK_KEY_Escape;
    event->key.time = GDK_CURRENT_TIME;
    // GTK 3 expects a key event to carry its device, and an event made by hand has none until it
    // is set.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    // Dispatches the event before it returns, so a test can read the dialog's page on the very
    // next line.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // The process id keeps test programs that run side by side out of each other's files. The folder
  // is created only when writeFile is first called.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("profile-dialog-" + std::to_string(::getpid()));
  std::optional<std::string> picked;
  std::optional<qtk::Future<void>> closed;
};

TEST_F(ProfileDialog, SavingTheProfileSendsTheWorkingCopyAsTyped) {
  ProfileDialogView* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title().get_text(), "Profil Ayarları");
  EXPECT_EQ(dialog->saveButton().get_label(), "Kaydet");
  EXPECT_FALSE(dialog->backButton().get_visible());
  EXPECT_TRUE(ui->find<Gtk::Button>("profile-logout"));
  dialog->displayName().set_text("  Deniz Y. ");
  dialog->statusText().set_text("Kodluyorum");
  // The third entry, counted from 0, is the one sent as "dnd" below.
  dialog->presence().set_active(2);
  // A picture too large is refused with a snack bar; a real one shows at once.
  picked = writeFile("buyuk.png", test::pngOfSize(1'500'001));
  ASSERT_TRUE(ui->click("profile-choose-picture"));
  ASSERT_TRUE(pumpUntil([&] { return visibleSnackBar(*ui->host) != nullptr; })) << "waiting for the size refusal";
  EXPECT_EQ(dialog->draft().avatarImage, "");
  picked = writeFile("yazi.png", {'m', 'e', 't', 'i', 'n'});
  ASSERT_TRUE(ui->click("profile-choose-picture"));
  // A refusal changes nothing in the draft that could be waited for, and the snack bar of the
  // first refusal may still be up, so the test just lets the pending work run.
  drainFrames();
  EXPECT_EQ(dialog->draft().avatarImage, "") << "text named like a picture is no picture";
  const std::vector<std::uint8_t> png = test::pngBytes(8, 8);
  // A file name without a dot is its own extension; the folders around it do not count.
  picked = writeFile("jpeg", png);
  ASSERT_TRUE(ui->click("profile-choose-picture"));
  ASSERT_TRUE(pumpUntil([&] { return !dialog->draft().avatarImage.empty(); })) << "waiting for the picture";
  // The type follows the file's name, not its content: these are PNG bytes, yet the file called
  // jpeg gives image/jpeg. rfind with position 0 finds a match only at the start, so 0 means the
  // text begins with the prefix.
  EXPECT_EQ(dialog->draft().avatarImage.rfind("data:image/jpeg;base64,", 0), 0u) << dialog->draft().avatarImage.substr(0, 30);
  picked = writeFile("Resim.PNG", png);
  ASSERT_TRUE(ui->click("profile-choose-picture"));
  // The draft already holds the picture before this one, so the wait is for the new prefix rather
  // than for any picture. The upper-case extension counts as png.
  ASSERT_TRUE(pumpUntil([&] { return dialog->draft().avatarImage.rfind("data:image/png;base64,", 0) == 0; }))
      << "waiting for the picture";
  ui->screenshot("profile-dialog");

  ASSERT_TRUE(ui->click("profile-save"));
  ASSERT_TRUE(closesWithin()) << "the dialog closes as soon as it sent";
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("updateProfile") == 1; }));
  const nlohmann::json sent = server->framesOfType("updateProfile")[0];
  // The display name keeps its spaces, unlike a new username, which is trimmed before it is sent.
  EXPECT_EQ(sent["displayName"], "  Deniz Y. ");
  EXPECT_EQ(sent["statusText"], "Kodluyorum");
  EXPECT_EQ(sent["presenceStatus"], "dnd");
  EXPECT_EQ(sent["showLastSeen"], true);
  // Base64 turns each started group of 3 bytes into 4 characters: 100 bytes make (100 + 2) / 3 =
  // 34 groups and so 136 characters. The length therefore shows that the whole file was sent,
  // padding included.
  EXPECT_EQ(sent["avatarImage"].get<std::string>().size(), std::string("data:image/png;base64,").size() + (png.size() + 2) / 3 * 4);

  // Removing the picture and saving sends an empty one; cancelling sends nothing.
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ui->click("profile-remove-picture"));
  ASSERT_TRUE(ui->click("profile-save"));
  ASSERT_TRUE(closesWithin());
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("updateProfile") == 2; }));
  EXPECT_EQ(server->framesOfType("updateProfile")[1]["avatarImage"], "");
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  dialog->displayName().set_text("Vazgeçilen");
  ASSERT_TRUE(ui->click("profile-cancel"));
  ASSERT_TRUE(closesWithin());
  // Gives a frame sent by mistake the time to arrive, since the count of 2 would otherwise hold
  // simply because it was read too early.
  drainFrames();
  EXPECT_EQ(server->countOfType("updateProfile"), 2u);
}

TEST_F(ProfileDialog, LastSeenGoesOffOnlyAfterAYes) {
  ProfileDialogView* dialog = open();
  ASSERT_NE(dialog, nullptr);
  dialog->lastSeen().set_active(false);
  ASSERT_TRUE(ui->await<Gtk::Box>("last-seen-off-dialog"));
  // Turning the switch off only asks the question; the switch goes back to on until the answer is
  // yes.
  EXPECT_TRUE(dialog->lastSeen().get_active()) << "still on while the question is open";
  ASSERT_TRUE(ui->click("", "Vazgeç"));
  // The first question has to be gone before the switch is moved again, or the confirm button
  // found next could belong to the old one.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("last-seen-off-dialog") == nullptr; }));
  EXPECT_TRUE(dialog->lastSeen().get_active());
  EXPECT_FALSE(dialog->lastSeenNotice().get_visible());
  dialog->lastSeen().set_active(false);
  ASSERT_TRUE(ui->click("last-seen-off-confirm"));
  ASSERT_TRUE(pumpUntil([&] { return !dialog->lastSeen().get_active(); }));
  EXPECT_TRUE(dialog->lastSeenNotice().get_visible());
  EXPECT_FALSE(dialog->draft().showLastSeen);
  ui->screenshot("profile-dialog-last-seen-off");
}

TEST_F(ProfileDialog, AccountPagesShowTheirErrorsAndSendTrimmedOrAsTyped) {
  ProfileDialogView* dialog = open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ui->click("profile-to-password"));
  EXPECT_EQ(dialog->title().get_text(), "Şifre Değiştir");
  EXPECT_EQ(dialog->saveButton().get_label(), "Değiştir");
  // With all three fields empty the save is refused and each field gets its own error, while the
  // dialog stays open on this page.
  ASSERT_TRUE(ui->click("profile-save"));
  EXPECT_EQ(dialog->currentPasswordError().get_text(), "Mevcut şifre gerekli.");
  EXPECT_EQ(dialog->newPasswordError().get_text(), "Yeni şifre gerekli.");
  EXPECT_EQ(dialog->againError().get_text(), "Yeni şifre tekrar gerekli.");
  ui->screenshot("profile-dialog-password-errors");
  // Seven characters are one too few, and the text changes from the missing password to the short
  // one while typing, without another save.
  dialog->newPassword().set_text("1234567");
  EXPECT_EQ(dialog->newPasswordError().get_text(), "Şifre en az 8 karakter olmalı.");
  dialog->currentPassword().set_text(" eski parola ");
  // Twelve characters before the emoji and two UTF-16 units for it make 14, inside the allowed 8
  // to 128.
  dialog->newPassword().set_text("yeni parola 😀");
  dialog->newPasswordAgain().set_text("yeni parola 😀");
  EXPECT_FALSE(dialog->newPasswordError().get_visible());
  ASSERT_TRUE(ui->click("profile-save"));
  ASSERT_TRUE(closesWithin());
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("updateAccount") == 1; }));
  nlohmann::json sent = server->framesOfType("updateAccount")[0];
  EXPECT_EQ(sent["currentPassword"], " eski parola ");
  // A password change carries the current username along. "a-name" would fail the check for a new
  // username, yet it is sent unchanged.
  EXPECT_EQ(sent["username"], "a-name") << "the username as it was when the dialog opened";
  EXPECT_EQ(sent["newPassword"], "yeni parola 😀");

  dialog = open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ui->click("profile-to-username"));
  // Trimmed, this is two characters, one below the minimum of three.
  dialog->newUsername().set_text(" ab ");
  EXPECT_EQ(dialog->usernameError().get_text(), "Kullanıcı adı uygun değil.") << "from the first keystroke";
  dialog->newUsername().set_text("  yeni_ad  ");
  EXPECT_FALSE(dialog->usernameError().get_visible());
  // A missing password is reported only once a save was tried, whereas the username is judged
  // while typing.
  ASSERT_TRUE(ui->click("profile-save"));
  EXPECT_EQ(dialog->usernamePasswordError().get_text(), "Mevcut şifre gerekli.");
  dialog->usernamePassword().set_text("parola");
  ASSERT_TRUE(ui->click("profile-save"));
  ASSERT_TRUE(closesWithin());
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("updateAccount") == 2; }));
  sent = server->framesOfType("updateAccount")[1];
  EXPECT_EQ(sent["username"], "yeni_ad");
  // The key is absent altogether, not sent with an empty text, when only the username changes.
  EXPECT_FALSE(sent.contains("newPassword"));
}

TEST_F(ProfileDialog, ColoursComeBackInLowerCaseAndCancelKeepsTheRow) {
  ProfileDialogView* dialog = open();
  ASSERT_NE(dialog, nullptr);
  const std::string before = dialog->draft().nameColor;
  ASSERT_TRUE(ui->click("profile-name-color"));
  auto* colors = ui->await<profile::ColorDialogView>("color-dialog");
  ASSERT_NE(colors, nullptr);
  EXPECT_TRUE(ui->find<Gtk::Label>("", "İsim rengi seç"));
  ui->screenshot("profile-color-dialog");
  ASSERT_TRUE(ui->click("color-cancel"));
  // Both colour dialogs go by the same name, so the first must be gone before the second is
  // awaited.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<profile::ColorDialogView>("color-dialog") == nullptr; }));
  EXPECT_EQ(dialog->draft().nameColor, before);

  ASSERT_TRUE(ui->click("profile-avatar-color"));
  colors = ui->await<profile::ColorDialogView>("color-dialog");
  ASSERT_NE(colors, nullptr);
  // A press is turned into saturation and value by the square's size, so it means nothing until
  // the square has been laid out.
  ASSERT_TRUE(pumpUntil([&] { return colors->square().get_allocated_width() > 100; })) << "waiting for the square's size";
  // The top left corner is saturation 0 and value 1, which is white for any hue.
  colors->pressSquare(0, 0);
  EXPECT_EQ(colors->hexText().get_text(), "#ffffff");
  // Far outside, the point is clamped to the bottom right corner, where value 0 gives black.
  colors->pressSquare(5000, 5000);
  EXPECT_EQ(colors->hexText().get_text(), "#000000");
  const profile::MarkerPlace marker = colors->marker();
  EXPECT_LE(marker.left + profile::kMarkerSize, colors->square().get_allocated_width());
  // Back to full saturation and value first: at value 0 the colour would stay black whatever the
  // hue, while here hue 120 gives pure green.
  colors->pressSquare(colors->square().get_allocated_width(), 0);
  colors->setHue(120);
  EXPECT_EQ(colors->hexText().get_text(), "#00ff00");
  ASSERT_TRUE(ui->click("color-choose"));
  ASSERT_TRUE(pumpUntil([&] { return dialog->draft().avatarColor == "#00ff00"; }));
  EXPECT_EQ(dialog->avatarColorRow().text().get_text(), "#00ff00");
}

TEST_F(ProfileDialog, TheColourSquareDrawsAtAnySizeAndTheHueMovesWithoutSteps) {
  profile::ColorDialogView colors("#123456", "Avatar rengi", [](std::string) {}, [] {});
  colors.show();
  int minimum = 0, natural = 0;
  // GTK 3 warns when a widget is given a size before it was asked for the one it prefers. The
  // numbers themselves are not used.
  colors.square().get_preferred_width(minimum, natural);
  colors.square().get_preferred_height(minimum, natural);
  // From nothing at all, through sizes smaller than the marker, up to an ordinary square.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {0, 0}, {10, 5}, {420, 220}}) {
    colors.square().size_allocate(Gtk::Allocation(0, 0, width, height));
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, width), std::max(1, height));
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(colors.square().gobj()), cr->cobj());
    // The right edge pushes the marker furthest. In a square 10 wide the marker does not fit, and
    // its place must stop at 0 instead of going negative.
    colors.pressSquare(width, 0);
    const profile::MarkerPlace marker = colors.marker();
    EXPECT_GE(marker.left, 0) << width << " x " << height;
    EXPECT_GE(marker.top, 0) << width << " x " << height;
  }
  // The slider as the user moves it: any hue, not whole degrees only.
  gboolean handled = FALSE;
  // change-value is the signal a GTK range emits for a user's move; setting the value from code
  // would not go through it. The fraction .4 would be lost if the hue were rounded to whole
  // degrees.
  g_signal_emit_by_name(colors.hueSlider().gobj(), "change-value", GTK_SCROLL_JUMP, 200.4, &handled);
  EXPECT_NEAR(colors.working().hue, 200.4, 1e-9);
}

TEST_F(ProfileDialog, ANarrowWindowOpensOnTheMenuAndWideningShowsTheBox) {
  // One pixel below the limit of 600 where the box form starts. The resize comes before open(),
  // because the width decides which page the dialog opens on.
  ui->window->resize(599, 800);
  drainFrames();
  ProfileDialogView* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->pageForm());
  EXPECT_EQ(dialog->title().get_text(), "Profil");
  EXPECT_TRUE(ui->find<Gtk::Button>("profile-menu-appearance"));
  EXPECT_FALSE(ui->find<Gtk::Button>("profile-save")) << "the menu has no button row";
  ui->screenshot("profile-dialog-599-menu");
  ASSERT_TRUE(ui->click("profile-menu-password"));
  EXPECT_EQ(dialog->title().get_text(), "Şifre Değiştir");
  ASSERT_TRUE(ui->find<Gtk::Button>("profile-save")) << "a page has the button row";
  ui->screenshot("profile-dialog-599-password");
  // Escape, the desktop's back request, turns into a return to the menu on a page.
  pressEscape();
  EXPECT_EQ(dialog->page(), ProfilePage::menu);
  // A close would come through the main loop, so the pending work runs before the future is
  // tested.
  drainFrames();
  EXPECT_FALSE(closed->isReady()) << "Escape on a page keeps the dialog";
  ASSERT_TRUE(ui->click("profile-menu-password"));
  ASSERT_TRUE(ui->click("profile-back"));
  EXPECT_EQ(dialog->page(), ProfilePage::menu) << "a page returns to the menu";

  ui->window->resize(1000, 800);
  // The form changes only once the new width has reached the dialog, while the page stays the
  // menu. That explains the title "Profil" and the label "Değiştir" checked next.
  ASSERT_TRUE(pumpUntil([&] { return !dialog->pageForm(); })) << "waiting for the dialog box";
  EXPECT_EQ(dialog->title().get_text(), "Profil");
  EXPECT_EQ(dialog->saveButton().get_label(), "Değiştir");
  ASSERT_TRUE(ui->click("profile-save"));
  ASSERT_TRUE(closesWithin());
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("updateProfile") == 1; })) << "it saves the profile";
}

TEST_F(ProfileDialog, SigningOutClosesFirstAndAsksNothing) {
  ASSERT_NE(open(), nullptr);
  ASSERT_TRUE(ui->click("profile-logout"));
  ASSERT_TRUE(closesWithin());
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("logout") == 1; }));
}

TEST_F(ProfileDialog, TheProfileLinkGoesToTheClipboardOnlyForAValidUsername) {
  // Known text goes into the clipboard first, so that an unchanged clipboard can be told from an
  // empty one.
  const Glib::RefPtr<Gtk::Clipboard> clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  // The fake server's user is "a-name", outside the username rule: it has no link.
  clipboard->set_text("önceki metin");
  ASSERT_NE(open(), nullptr);
  ASSERT_TRUE(ui->click("copy-profile-link"));
  drainFrames();
  EXPECT_EQ(clipboard->wait_for_text(), "önceki metin");
  EXPECT_EQ(ui::visibleQuatrimaToast(*ui->host), nullptr);
  ASSERT_TRUE(ui->click("profile-cancel"));
  ASSERT_TRUE(closesWithin());

  auto* button = Gtk::make_managed<ui::CopyProfileLinkButton>("deniz.y", *ui->host);
  // Aligned to the start, the button keeps its natural size; with the default fill alignment it
  // would be stretched over the whole overlay.
  button->set_halign(Gtk::ALIGN_START);
  button->set_valign(Gtk::ALIGN_START);
  ui->host->add_overlay(*button);
  button->show();
  drainFrames();
  button->clicked();
  EXPECT_EQ(clipboard->wait_for_text(), profileLinkFor("deniz.y"));
  // "/u/deniz.y" has ten characters, three for "/u/" and seven for the name, so the last ten of
  // the link are compared.
  EXPECT_EQ(profileLinkFor("deniz.y").substr(profileLinkFor("deniz.y").size() - 10), "/u/deniz.y");
  Gtk::Widget* toast = ui::visibleQuatrimaToast(*ui->host);
  ASSERT_NE(toast, nullptr);
  ui->screenshot("profile-link-copied");
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Profil linki kopyalandı."));
  ui->host->Gtk::Container::remove(*button);
}

}  // namespace
}  // namespace quatrima
