// The phone-size home flow in a 599 × 800 window against the development server, signed in as
// deniz: the flow replaces the desktop layout, the friends tab with its rows, a long press for
// a profile, the bottom-anchored chat with sending, deleting after a question and the
// friendship ending, the account menu, and the desktop layout back once the window grows; files
// sent from the chat page and offered to it, and the desktop's back requests.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gdkmm/pixbuf.h>
#include <glibmm/convert.h>

#include "app/models/stored_chat_file.h"
#include "app/screens/files/views/transfer_cards_view.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/phone/logic/remote_game_rules.h"
#include "app/screens/phone/views/phone_views.h"
#include "app/screens/profile/views/profile_dialog_view.h"
#include "app/screens/profile/views/social_views.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/e2e/e2e_module.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "tests/support/client_test_access.h"
#include "tests/support/dev_server_screen_fixture.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class PhoneFlow : public test::DevServerScreenTest {
 protected:
  void TearDown() override {
    for (const char* name : {"friend-profile-close", "profile-cancel"}) {
      if (auto* button = find<Gtk::Button>(name)) button->clicked();
    }
    test::pumpFor(300ms);
    test::DevServerScreenTest::TearDown();
  }

  template <class W>
  W* find(const std::string& name, const std::string& text = {}) {
    if (!window) return nullptr;
    W* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (found != nullptr) return;
      if (auto* typed = dynamic_cast<W*>(&widget); typed && widget.get_mapped()) {
        bool matches = !name.empty() && widget.get_name() == name;
        if constexpr (std::is_base_of_v<Gtk::Label, W>) matches = matches || (!text.empty() && typed->get_text() == text);
        if (matches) found = typed;
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) walk(*child);
      }
    };
    walk(*window);
    return found;
  }

  template <class W>
  W* await(const std::string& name, const std::string& text = {}) {
    W* found = nullptr;
    pumpUntil([&] { return (found = find<W>(name, text)) != nullptr; });
    return found;
  }

  std::string idOf(const std::string& username) { return dev.user(username).id; }

  // The shown button with this label anywhere in the window, dialogs over the flow included.
  Gtk::Button* buttonLabelled(const std::string& text) {
    std::function<Gtk::Button*(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) -> Gtk::Button* {
      if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label() == text && widget.get_mapped()) {
        return button;
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) {
          if (Gtk::Button* found = walk(*child)) return found;
        }
      }
      return nullptr;
    };
    return window ? walk(*window) : nullptr;
  }

  // Whether `other`'s conversation with `fromId` ends with the stored chat file `name`.
  static bool endsWithStoredFile(const QuatrimaClient& other, const std::string& fromId, const std::string& name) {
    const FriendMessageList* messages = other.state().friendMessages().find(fromId);
    if (messages == nullptr || messages->empty()) return false;
    const std::optional<StoredChatFile> stored = StoredChatFile::parse(messages->back().content);
    return stored && stored->name == name;
  }

  // Another desktop signed in as `username`, so that friend is online.
  std::unique_ptr<QuatrimaClient> signInElsewhere(const std::string& username) {
    QuatrimaClientConfig configuration = config(dev.url());
    configuration.preferences = std::make_shared<platform::InMemoryPreferenceStore>();
    configuration.secureStore = std::make_shared<platform::InMemorySecureStore>();
    auto other = std::make_unique<QuatrimaClient>(std::move(configuration));
    (void)other->connect();
    EXPECT_TRUE(pumpUntil([&] { return other->state().connected(); })) << "waiting for " << username << "'s welcome";
    other->session().login(username, dev.password(username));
    EXPECT_TRUE(pumpUntil([&] { return other->state().user().has_value() && other->e2e().ready(); }, 10s))
        << "waiting for " << username << " to sign in";
    return other;
  }

  // The desktop's own file dialog (GTK's, with no portal) answered with `path`.
  bool chooseInFileDialog(const std::string& path) {
    GtkWidget* dialog = nullptr;
    pumpUntil([&] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* at = toplevels; at != nullptr; at = at->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) dialog = GTK_WIDGET(at->data);
      }
      g_list_free(toplevels);
      return dialog != nullptr;
    });
    if (dialog == nullptr) return false;
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
    const bool selected = pumpUntil([&] {
      gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      const bool same = chosen != nullptr && path == chosen;
      g_free(chosen);
      return same;
    });
    if (selected) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return selected;
  }

  // Escape as the keyboard sends it to the window: to the focused widget, then up its parents.
  void pressEscape() {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    event->key.keyval = GDK_KEY_Escape;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // The mouse's back button pressed over `over`, as a press on a part that takes no clicks
  // arrives: at the window.
  void pressMouseBack(Gtk::Widget& over) {
    int x = 0;
    int y = 0;
    over.translate_coordinates(*window, over.get_allocated_width() / 2, over.get_allocated_height() / 2, x, y);
    int originX = 0;
    int originY = 0;
    window->get_window()->get_origin(originX, originY);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
    event->button.button = 8;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = originX + x;
    event->button.y_root = originY + y;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  // Files dropped over `over` as GTK hands a drop from the file manager: a "text/uri-list" to
  // the nearest widget at or above it that takes drops.
  void dropFiles(Gtk::Widget& over, const std::vector<std::string>& paths) {
    GtkWidget* target = over.gobj();
    while (target != nullptr && gtk_drag_dest_get_target_list(target) == nullptr) target = gtk_widget_get_parent(target);
    ASSERT_NE(target, nullptr) << "nothing takes drops there";
    std::string uris;
    for (const std::string& path : paths) uris += Glib::filename_to_uri(path) + "\r\n";
    // The selection data comes the way a drop's does: converted by the X server, here from a
    // selection of the test's own.
    GtkClipboard* source = gtk_clipboard_get(gdk_atom_intern_static_string("QUATRIMA_TEST_DROP"));
    static const GtkTargetEntry kUriList[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
    gtk_clipboard_set_with_data(
        source, kUriList, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer text) {
          const auto* list = static_cast<const std::string*>(text);
          gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(list->data()),
                                 static_cast<gint>(list->size()));
        },
        nullptr, &uris);
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(source, gdk_atom_intern_static_string("text/uri-list"));
    gtk_clipboard_clear(source);
    ASSERT_NE(data, nullptr) << "the dropped list";
    GList* targets = g_list_append(nullptr, gdk_atom_intern_static_string("text/uri-list"));
    GdkDragContext* context = gdk_drag_begin(window->get_window()->gobj(), targets);
    g_list_free(targets);
    g_signal_emit_by_name(target, "drag-data-received", context, 10, 10, data, 0u, static_cast<guint>(GDK_CURRENT_TIME));
    gtk_selection_data_free(data);
    g_object_unref(context);
  }

  static bool inside(const Gtk::Widget& widget, const Gtk::Widget& ancestor) {
    for (const Gtk::Widget* at = &widget; at != nullptr; at = at->get_parent()) {
      if (at == &ancestor) return true;
    }
    return false;
  }

  phone::PhoneChatView* openChatWith(phone::PhoneHomeView& home, const std::string& userId) {
    home.tabs().segment(1).clicked();
    if (!pumpUntil([&] { return home.row(userId) != nullptr; })) return nullptr;
    home.row(userId)->click();
    return await<phone::PhoneChatView>("mobile-friend-conversation");
  }
};

TEST_F(PhoneFlow, TheFlowServesRoomsFriendsAndChatsAtPhoneSize) {
  showScreen(makeHomeScreen, 599, 800);
  auto* home = await<phone::PhoneHomeView>("mobile-home-flow");
  ASSERT_NE(home, nullptr) << "599 px wide shows the phone-size flow";
  test::pumpFor(300ms);
  screenshot("phone-599x800-rooms");

  home->tabs().segment(1).clicked();
  ASSERT_EQ(home->tab(), 1);
  const std::string ekin = idOf("ekin");
  const std::string mert = idOf("mert");
  ASSERT_TRUE(pumpUntil([&] { return home->row(ekin) != nullptr && home->row(mert) != nullptr; }))
      << "waiting for the friend rows";
  EXPECT_TRUE(find<Gtk::Label>("", "Arkadaşlık isteği")) << "mert's request";
  EXPECT_TRUE(find<Gtk::Button>("mobile-accept-" + mert));
  test::pumpFor(200ms);
  screenshot("phone-599x800-friends");

  // Searching asks the server on every change; a friend found among the users shows once.
  home->search().set_text("e");
  ASSERT_TRUE(pumpUntil([&] { return !client->state().userSuggestions().empty() || home->row(ekin) != nullptr; }));
  test::pumpFor(300ms);
  EXPECT_EQ(find<Gtk::Box>("mobile-suggestion-" + ekin), nullptr);
  EXPECT_NE(home->row(ekin), nullptr);
  screenshot("phone-599x800-friends-search");
  home->search().set_text("");

  // A click on a request does nothing; a long press opens the profile.
  ASSERT_TRUE(pumpUntil([&] { return home->row(mert) != nullptr; }));
  home->row(mert)->click();
  test::pumpFor(100ms);
  EXPECT_EQ(find<phone::PhoneChatView>("mobile-friend-conversation"), nullptr);
  home->row(mert)->longPress();
  ASSERT_NE(await<profile::FriendProfileView>("friend-profile-dialog"), nullptr);
  find<Gtk::Button>("friend-profile-close")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<profile::FriendProfileView>("friend-profile-dialog") == nullptr; }));

  // The chat opens with the newest message at the bottom.
  home->row(ekin)->click();
  auto* chat = await<phone::PhoneChatView>("mobile-friend-conversation");
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 3; }, 10s)) << "waiting for the seeded messages";
  test::pumpFor(300ms);
  auto adjustment = chat->messageArea().get_vadjustment();
  EXPECT_GE(adjustment->get_value() + adjustment->get_page_size(), adjustment->get_upper() - 4) << "anchored at the bottom";
  // A draft of several lines grows the composer up to four lines and goes as it was written.
  const int oneLine = chat->composer().scroller().get_allocated_height();
  chat->composer().setText("Akşam sekizde\nkumru yiyelim mi?\nBen yeri ayırırım,\nsen de Ekin'e haber ver lütfen");
  test::pumpFor(300ms);
  EXPECT_EQ(chat->composer().lineCount(), 4);
  EXPECT_GE(chat->composer().scroller().get_allocated_height(), 4 * chat->composer().lineHeight());
  EXPECT_GT(chat->composer().scroller().get_allocated_height(), oneLine + 2 * chat->composer().lineHeight());
  // Behind the messages, the kit's chat background with the chat wallpaper.
  test::TempFolder pictures;
  const std::filesystem::path wallpaper = pictures.path() / "duvar.png";
  Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 96, 96);
  picture->fill(0x2E7DA6FF);
  picture->save(wallpaper.string(), "png");
  chat->background().setWallpaperPath(wallpaper);
  ASSERT_TRUE(pumpUntil([&] { return chat->background().hasPicture(); })) << "waiting for the wallpaper";
  test::pumpFor(200ms);
  screenshot("phone-599x800-chat-four-lines");
  chat->composer().setText("Telefondan\nkumru");
  chat->sendButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 4; }, 10s)) << "waiting for the sent message";
  ASSERT_TRUE(pumpUntil([&] { return chat->composer().text().empty(); }));
  EXPECT_EQ(client->state().friendMessages().find(ekin)->back().content, "Telefondan\nkumru");
  screenshot("phone-599x800-chat");

  // Deleting asks first; "Vazgeç" leaves the conversation alone.
  chat->toggleSearch();
  chat->search().set_text("KUMRU");
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 1; })) << "searching matches the text";
  chat->toggleSearch();
  EXPECT_EQ(chat->search().get_text(), "");
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 4; }));
  ASSERT_NE(chat->menuEntry("delete"), nullptr);
  chat->menuEntry("delete")->clicked();
  Gtk::Box* question = await<Gtk::Box>("delete-chat-dialog");
  ASSERT_NE(question, nullptr);
  std::function<bool(Gtk::Widget&)> emptyLine = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_visible() && label->get_text().empty()) return true;
    auto* container = dynamic_cast<Gtk::Container*>(&widget);
    if (container == nullptr) return false;
    for (Gtk::Widget* child : container->get_children()) {
      if (emptyLine(*child)) return true;
    }
    return false;
  };
  EXPECT_FALSE(emptyLine(*question)) << "a question that is all title has no empty line under it";
  screenshot("phone-599x800-delete-question");
  Gtk::Button* no = buttonLabelled("Vazgeç");
  ASSERT_NE(no, nullptr);
  no->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Box>("delete-chat-dialog") == nullptr; }));
  test::pumpFor(200ms);
  EXPECT_EQ(chat->messageCount(), 4u);

  // The friendship ends (deniz blocks ekin): the page stays and says so, composing stops.
  client->social().setUserBlocked(ekin, true);
  ASSERT_TRUE(pumpUntil([&] { return chat->presence().get_text() == "Arkadaşlık sona erdi"; })) << "waiting for the block";
  EXPECT_FALSE(chat->composer().get_sensitive());
  EXPECT_FALSE(chat->sendButton().get_sensitive());
  EXPECT_FALSE(chat->callButton().get_sensitive());
  screenshot("phone-599x800-friendship-ended");
  find<Gtk::Button>("mobile-chat-back")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<phone::PhoneChatView>("mobile-friend-conversation") == nullptr; }));
  client->social().setUserBlocked(ekin, false);

  // The account menu's "Profili düzenle" opens the profile as a full page on its menu.
  home->accountMenu().set_active(true);
  ASSERT_TRUE(pumpUntil([&] { return home->menuEntry("profile") != nullptr && home->menuEntry("profile")->get_mapped(); }))
      << "waiting for the account menu";
  test::pumpFor(300ms);
  screenshot("phone-599x800-account-menu");
  home->accountMenu().set_active(false);
  ASSERT_NE(home->menuEntry("profile"), nullptr);
  home->menuEntry("profile")->clicked();
  auto* profile = await<profile::ProfileDialogView>("profile-dialog");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->title().get_text(), "Profil");
  test::pumpFor(300ms);
  screenshot("phone-599x800-profile-menu");
  find<Gtk::Button>("profile-back")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<profile::ProfileDialogView>("profile-dialog") == nullptr; }));

  // Growing past both limits drops the flow.
  window->resize(1000, 800);
  ASSERT_TRUE(pumpUntil([&] { return find<phone::PhoneHomeView>("mobile-home-flow") == nullptr; }))
      << "waiting for the desktop layout";
}

TEST_F(PhoneFlow, AFriendsNameTakesItsColourThroughTheKitsParser) {
  phone::PhoneHomeActions actions;
  const std::pair<std::string, std::string> cases[] = {{"#FF6680", "#ff6680"}, {"", "#55e7ff"}, {"mavi", "#55e7ff"}};
  for (const auto& [stored, drawn] : cases) {
    FriendInfo entry;
    entry.userId = "u1";
    entry.name = "Ekin";
    entry.status = "accepted";
    entry.nameColor = stored;
    phone::PhoneFriendRow row(entry, phone::friendRowLook(entry, std::nullopt), std::nullopt, actions);
    std::function<Gtk::Label*(Gtk::Widget&)> nameLabel = [&](Gtk::Widget& widget) -> Gtk::Label* {
      if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_text() == "Ekin") return label;
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) {
          if (Gtk::Label* found = nameLabel(*child)) return found;
        }
      }
      return nullptr;
    };
    Gtk::Label* name = nameLabel(row);
    ASSERT_NE(name, nullptr);
    const std::string markup = name->get_label();
    EXPECT_TRUE(markup.find("foreground=\"" + drawn + "\"") != std::string::npos) << "'" << stored << "': " << markup;
  }
}

TEST_F(PhoneFlow, FilesGoFromTheChatPageAndOffersAndCardsReachIt) {
  const std::string ekinId = idOf("ekin");
  const std::string denizId = idOf("deniz");
  std::unique_ptr<QuatrimaClient> ekin = signInElsewhere("ekin");
  showScreen(makeHomeScreen, 599, 800);
  auto* home = await<phone::PhoneHomeView>("mobile-home-flow");
  ASSERT_NE(home, nullptr);
  phone::PhoneChatView* chat = openChatWith(*home, ekinId);
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return chat->attachButton().get_sensitive(); })) << "an online friend can be sent files";

  // The attach button picks with the desktop's dialog; the file goes to ekin as a stored file.
  test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "telefon-notu.txt";
  std::ofstream(file) << "telefondan gönderildi";
  chat->attachButton().clicked();
  ASSERT_TRUE(chooseInFileDialog(file.string())) << "the file dialog";
  // The upload's card shows on the page, between the messages and the composer.
  files_ui::TransferCardsView* cards = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (Gtk::Widget* child : chat->transferSlot().get_children()) cards = dynamic_cast<files_ui::TransferCardsView*>(child);
    return cards != nullptr && cards->get_mapped();
  }, 10s)) << "waiting for the transfer card on the chat page";
  screenshot("phone-599x800-transfer-card");
  // Nothing waits in the outbox: its panel takes no room between the messages and the cards.
  for (Gtk::Widget* panel : chat->pendingSlot().get_children()) EXPECT_FALSE(panel->get_visible()) << "an empty pending panel";
  ASSERT_TRUE(pumpUntil([&] { return endsWithStoredFile(*ekin, denizId, "telefon-notu.txt"); }, 20s))
      << "waiting for the file to reach ekin";

  // A friend's offer is asked about over the page.
  QuatrimaClientTestAccess::send(*ekin, {{"type", "fileOffer"}, {"transferId", "telefon-teklifi"}, {"targetUserId", denizId},
                                         {"fileName", "tatil.jpg"}, {"size", 2048}});
  ASSERT_NE(await<Gtk::Label>("", "tatil.jpg"), nullptr) << "the offer's question";
  test::pumpFor(300ms);
  screenshot("phone-599x800-file-offer");
  Gtk::Button* no = buttonLabelled("Reddet");
  ASSERT_NE(no, nullptr);
  no->clicked();
  ASSERT_TRUE(pumpUntil([&] { return client->files().pendingLiveFileOffers().empty(); })) << "the offer answered";

  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Label>("", "tatil.jpg") == nullptr; })) << "the question gone";

  // A file dropped on the page goes to the friend of the page, whatever the desktop layout
  // behind it shows, after the question.
  const std::filesystem::path dropped = folder.path() / "birakilan-not.txt";
  std::ofstream(dropped) << "sürükleyip bıraktım";
  dropFiles(chat->messageArea(), {dropped.string()});
  Gtk::Label* question = await<Gtk::Label>("", "Ekin kişisine dosya gönder");
  ASSERT_NE(question, nullptr) << "the drop's question names the page's friend";
  Gtk::Button* send = buttonLabelled("Gönder");
  ASSERT_NE(send, nullptr);
  send->clicked();
  ASSERT_TRUE(pumpUntil([&] { return endsWithStoredFile(*ekin, denizId, "birakilan-not.txt"); }, 20s))
      << "waiting for the dropped file to reach ekin";
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Label>("", "Ekin kişisine dosya gönder") == nullptr; }));

  // Escape leaves the page, and the cards go back under the desktop's direct chat.
  chat->composer().focusField();
  pressEscape();
  ASSERT_TRUE(pumpUntil([&] { return find<phone::PhoneChatView>("mobile-friend-conversation") == nullptr; }))
      << "Escape closes the chat page";
  ASSERT_NE(cards->get_parent(), nullptr);
  EXPECT_FALSE(inside(*cards, *home->get_parent())) << "the cards stayed in the flow";
  // On the home page there is no chat to send to: a drop asks nothing.
  dropFiles(*home, {dropped.string()});
  test::pumpFor(300ms);
  EXPECT_EQ(find<Gtk::Label>("", "Ekin kişisine dosya gönder"), nullptr) << "a drop on the home page";

  // The mouse's back button over the messages does the same; with a question open over the
  // page, Escape answers the question and the page stays.
  chat = openChatWith(*home, ekinId);
  ASSERT_NE(chat, nullptr);
  chat->menuEntry("delete")->clicked();
  ASSERT_NE(await<Gtk::Box>("delete-chat-dialog"), nullptr);
  test::pumpFor(200ms);
  pressEscape();
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Box>("delete-chat-dialog") == nullptr; })) << "Escape closes the question";
  test::pumpFor(200ms);
  EXPECT_NE(find<phone::PhoneChatView>("mobile-friend-conversation"), nullptr) << "the page stays under the question";
  pressMouseBack(chat->messageArea());
  ASSERT_TRUE(pumpUntil([&] { return find<phone::PhoneChatView>("mobile-friend-conversation") == nullptr; }))
      << "the mouse's back button closes the chat page";

  // "Masaüstü kumandası" opens the controller over the flow; it lists the desktops the server
  // names and keeps the first chosen; its back button and Escape close it.
  home->menuEntry("controller")->clicked();
  auto* controller = await<Gtk::Label>("remote-game-none");
  ASSERT_NE(controller, nullptr) << "the controller page with no desktop";
  EXPECT_EQ(controller->get_text(), phone::kNoRemoteGameDevices);
  ASSERT_NE(find<Gtk::Label>("", "Masaüstü kumandası"), nullptr) << "the page's title";
  QuatrimaClientTestAccess::receive(*client, {{"type", "remoteGameDevices"},
                                              {"devices", {{{"clientId", "masa"}, {"deviceInfo", "Ev bilgisayarı"},
                                                            {"capabilities", {"cs2", "movement", "serverJoin", "desktopTools"}},
                                                            {"lastStatus", "Hazır"}},
                                                           {{"clientId", "diz"}, {"deviceInfo", "Dizüstü"},
                                                            {"capabilities", {"valorant"}}}}}});
  auto* chosen = await<Gtk::ComboBoxText>("remote-game-device");
  ASSERT_NE(chosen, nullptr) << "the desktops' list";
  EXPECT_EQ(chosen->get_active_id(), "masa");
  EXPECT_EQ(find<Gtk::Label>("remote-game-none"), nullptr);
  ASSERT_NE(find<Gtk::Label>("remote-game-status"), nullptr);
  EXPECT_EQ(find<Gtk::Label>("remote-game-status")->get_text(), "Hazır");
  ASSERT_NE(find<Gtk::Button>("remote-game-cs2-button"), nullptr) << "the CS2 row of a desktop that runs it";
  EXPECT_EQ(find<Gtk::Box>("remote-game-row-valorant"), nullptr);
  chosen->set_active_id("diz");
  test::pumpFor(100ms);
  EXPECT_EQ(find<Gtk::Label>("remote-game-status"), nullptr) << "the second desktop has said nothing yet";
  EXPECT_EQ(find<Gtk::Button>("remote-game-cs2-button"), nullptr);
  ASSERT_NE(find<Gtk::Button>("remote-game-valorant-button"), nullptr) << "the Valorant row";
  EXPECT_FALSE(find<Gtk::Button>("remote-game-valorant-button")->get_sensitive()) << "no agent chosen";

  // "Başlat" sends the command to the chosen desktop; the desktop's report turns it to "Durdur".
  chosen->set_active_id("masa");
  Gtk::Button* cs2 = await<Gtk::Button>("remote-game-cs2-button");
  ASSERT_NE(cs2, nullptr);
  EXPECT_EQ(cs2->get_label(), "Başlat");
  cs2->clicked();
  EXPECT_EQ(client->state().remoteGameStatus(), "Komut gönderiliyor…");
  QuatrimaClientTestAccess::receive(*client, {{"type", "remoteGameDevices"},
                                              {"devices", {{{"clientId", "masa"}, {"deviceInfo", "Ev bilgisayarı"},
                                                            {"capabilities", {"cs2"}}, {"cs2Running", true},
                                                            {"lastStatus", "CS2 otomatik kabul başlatıldı (waiting_game)."}}}}});
  ASSERT_TRUE(pumpUntil([&] {
    Gtk::Button* button = find<Gtk::Button>("remote-game-cs2-button");
    return button != nullptr && button->get_label() == "Durdur";
  })) << "waiting for the running auto-accept";
  test::pumpFor(300ms);
  screenshot("phone-599x800-controller");
  find<Gtk::Button>("mobile-page-back")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::ComboBoxText>("remote-game-device") == nullptr; })) << "back closes it";
  home->menuEntry("controller")->clicked();
  ASSERT_NE(await<Gtk::ComboBoxText>("remote-game-device"), nullptr);
  test::pumpFor(300ms);
  pressEscape();
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::ComboBoxText>("remote-game-device") == nullptr; })) << "Escape closes it";

  // ekin leaves: attaching and calling go off, and look it.
  chat = openChatWith(*home, ekinId);
  ASSERT_NE(chat, nullptr);
  ekin.reset();
  ASSERT_TRUE(pumpUntil([&] { return !chat->attachButton().get_sensitive(); }, 10s)) << "waiting for ekin to go offline";
  EXPECT_FALSE(chat->callButton().get_sensitive());
  EXPECT_TRUE(chat->composer().get_sensitive()) << "an offline friend can still be written to";
  const Gdk::RGBA offColor = chat->attachButton().get_style_context()->get_color(chat->attachButton().get_state_flags());
  EXPECT_LT(offColor.get_alpha(), 0.6) << offColor.to_string();
  test::pumpFor(200ms);
  screenshot("phone-599x800-friend-offline");
}

}  // namespace
}  // namespace quatrima
