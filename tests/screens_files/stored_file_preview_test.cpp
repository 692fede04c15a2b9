// The stored-file preview against the development server, with the runner's web view service
// hosted in the test window: "Aç" on a picture's card and on a text file's card pushes the page
// and the server's view page shows in the native view; the back button closes it and the view
// goes. An address that is not one of our server's view pages is refused and says so.
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "app/screens/files/views/stored_file_preview.h"
#include "runner/music_webview.h"
#include "tests/support/raw_http_server.h"
#include "tests/screens_files/stored_file_fixture.h"
#include "toolkit/channel/binary_messenger.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StoredFilePreviewTest : public test::StoredFileCardFixture {
 protected:
  void SetUp() override {
    StoredFileCardFixture::SetUp();
    if (IsSkipped()) return;
    messengers = std::make_unique<qtk::MessengerPair>();
    WebViewSettings settings;
    settings.previewOrigins.push_back(web_view_rules::webOriginOfServer(dev->url()).value());
    RegisterMusicWebview(messengers->nativeSide(), GTK_OVERLAY(ui->host->gobj()), settings);
    LinuxMusicWebview::useMessenger(&messengers->appSide());
  }
  void TearDown() override {
    LinuxMusicWebview::useMessenger(nullptr);
    ui.reset();
    messengers.reset();
  }

  // The runner's views in the window, and the one shown.
  std::vector<WebKitWebView*> webViews() {
    std::vector<WebKitWebView*> views;
    GList* children = gtk_container_get_children(GTK_CONTAINER(ui->host->gobj()));
    for (GList* at = children; at != nullptr; at = at->next) {
      if (WEBKIT_IS_WEB_VIEW(at->data)) views.push_back(WEBKIT_WEB_VIEW(at->data));
    }
    g_list_free(children);
    return views;
  }

  // Opens the card's preview and waits until the page has loaded in a shown view.
  WebKitWebView* openPreview(files_ui::StoredFileCardView& card) {
    card.openButton().clicked();
    WebKitWebView* shown = nullptr;
    EXPECT_TRUE(pumpUntil([&] {
      for (WebKitWebView* view : webViews()) {
        if (gtk_widget_get_visible(GTK_WIDGET(view)) && !webkit_web_view_is_loading(view) &&
            webkit_web_view_get_estimated_load_progress(view) >= 1.0) {
          shown = view;
        }
      }
      return shown != nullptr;
    }, 30s)) << "waited for the preview page to load in a shown web view";
    return shown;
  }

  // The colour the screen shows at the centre of the view, from a screenshot.
  std::array<int, 3> centreColour(const fs::path& screenshot, WebKitWebView* view) {
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(view), &area);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(ui->window->gobj()), area.width / 2, area.height / 2, &x, &y);
    const auto image = Gdk::Pixbuf::create_from_file(screenshot.string());
    const guint8* pixel = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
    return {pixel[0], pixel[1], pixel[2]};
  }

  void closePreview() {
    ASSERT_TRUE(ui->click("stored-file-preview-close")) << "no back button on the preview page";
    EXPECT_TRUE(pumpUntil([&] { return webViews().empty() && ui->find<Gtk::Widget>("stored-file-preview-page") == nullptr; }))
        << "waited for the page and its web view to go";
  }

  std::unique_ptr<qtk::MessengerPair> messengers;
};

TEST_F(StoredFilePreviewTest, APictureAndATextFileShowInTheNativeViewUntilClosed) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  const fs::path picture = folder.path() / "manzara.png";
  const Glib::RefPtr<Gdk::Pixbuf> drawn = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 400, 240);
  drawn->fill(0x2f8fd8ff);
  drawn->save(picture.string(), "png");
  const fs::path text = folder.path() / "notlar.txt";
  std::ofstream(text) << "Toplantı notları\n\nçarşamba 14:00 — ödev teslimi\n<script>alert(1)</script>\n";

  const StoredChatFile pictureFile = send(deniz, ekin, picture);
  const StoredChatFile textFile = send(deniz, ekin, text);
  ASSERT_FALSE(pictureFile.id.empty());
  ASSERT_FALSE(textFile.id.empty());

  files_ui::StoredFileCardView& pictureCard = show(ekin, pictureFile);
  WebKitWebView* view = openPreview(pictureCard);
  ASSERT_NE(view, nullptr);
  auto* title = ui->find<Gtk::Label>("stored-file-preview-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->get_text(), "manzara.png");
  const fs::path pictureShot = ui->screenshot("stored_file_preview_picture");
  const auto colour = centreColour(pictureShot, view);
  EXPECT_NEAR(colour[0], 0x2f, 8);
  EXPECT_NEAR(colour[1], 0x8f, 8);
  EXPECT_NEAR(colour[2], 0xd8, 8);
  EXPECT_FALSE(pictureCard.openButton().get_sensitive()) << "the card stays busy while its page is open";
  closePreview();
  EXPECT_TRUE(pumpUntil([&] { return pictureCard.openButton().get_sensitive(); })) << "waited for the card to be free";

  files_ui::StoredFileCardView& textCard = show(ekin, textFile);
  view = openPreview(textCard);
  ASSERT_NE(view, nullptr);
  const fs::path textShot = ui->screenshot("stored_file_preview_text");
  // The text's box (#0a1220) or its letters, not the page's black.
  EXPECT_NE(centreColour(textShot, view), (std::array<int, 3>{0, 0, 0}));
  closePreview();
}

TEST_F(StoredFilePreviewTest, AnAddressOutsideOurServersViewPagesIsRefused) {
  const std::string id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  for (const std::string& address : {"https://elsewhere.example/chat-files/" + id + "/view?ticket=abcdef",
                                    dev->server().httpOrigin() + "/chat-files/" + id + "/content?ticket=abcdef"}) {
    SCOPED_TRACE(address);
    auto preview = std::make_unique<files_ui::StoredFilePreview>(address);
    ui->host->add_overlay(*preview);
    preview->show();
    ASSERT_TRUE(pumpUntil([&] { return preview->errorLabel().get_mapped(); })) << "waited for the refusal";
    EXPECT_EQ(preview->errorLabel().get_text(), files_ui::kPreviewFailed);
    EXPECT_TRUE(webViews().empty());
    ui->screenshot("stored_file_preview_refused");
    static_cast<Gtk::Container*>(ui->host)->remove(*preview);
  }
}

TEST_F(StoredFilePreviewTest, ThePageCannotTakeTheViewElsewhere) {
  // A view page that tries to leave for another page of the same server (its scripts do not run
  // at all, so it uses markup) and to pull it into a frame.
  const std::string page =
      "<!doctype html><meta http-equiv=\"refresh\" content=\"0;url=/chat-files/elsewhere\">"
      "<body style=\"background:#000\"><iframe src=\"/chat-files/framed\"></iframe></body>";
  test::RawHttpServer server;
  server.answerWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                    "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
  WebViewSettings settings;
  settings.previewOrigins.push_back(web_view_rules::originOf(server.origin()).value());
  RegisterMusicWebview(messengers->nativeSide(), GTK_OVERLAY(ui->host->gobj()), settings);

  const std::string address = server.origin() + "/chat-files/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/view?ticket=abcdef";
  auto preview = std::make_unique<files_ui::StoredFilePreview>(address);
  preview->set_size_request(400, 300);
  ui->host->add_overlay(*preview);
  preview->show();
  WebKitWebView* view = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    const auto views = webViews();
    view = views.empty() ? nullptr : views.front();
    return view != nullptr && gtk_widget_get_visible(GTK_WIDGET(view)) && !webkit_web_view_is_loading(view);
  }, 30s)) << "waited for the page to load";
  test::pumpFor(1500ms);
  EXPECT_EQ(webkit_web_view_get_uri(view), address) << "the view left its page";
  // The page itself only: no refresh target, no frame.
  EXPECT_EQ(server.requestCount(), 1u);
  static_cast<Gtk::Container*>(ui->host)->remove(*preview);
  preview.reset();
  EXPECT_TRUE(pumpUntil([&] { return webViews().empty(); })) << "waited for the view to go with its preview";
}

}  // namespace
}  // namespace quatrima
