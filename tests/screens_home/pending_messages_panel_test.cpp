// The pending messages panel against a fake outbox in a real window: which items it lists, the
// three looks of a row, retry, removal only after a yes, the full text, its height, and that a
// changed item touches only its row.
#include <gtkmm.h>

#include "app/components/theme.h"
#include "app/screens/home/pending_messages_panel.h"
#include "app/services/client/outbox/outbox_item.h"
#include "tests/support/loop_pump.h"
#include "tests/support/themed_display.h"
#include "toolkit/async/change_notifier.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Holds the items in a plain vector the tests edit directly and writes down what the panel asks
// for, so a call reads as "retry m0". An edit goes unannounced until changed() is called, which
// lets a test alter several items and then notify once.
class FakeOutbox final : public PendingOutbox {
 public:
  const std::vector<OutboxItem>& pendingMessages() const override { return items; }
  qtk::Subscription listen(std::function<void()> listener) override { return changes.listen(std::move(listener)); }
  // Neither retry nor discard touches items. The list keeps its state after a click, and the tests
  // decide what the outbox does next.
  void retry(const std::string& id) override { calls.push_back("retry " + id); }
  void discard(const std::string& id) override { calls.push_back("discard " + id); }

  // The target goes under channelId for "sendMessage" and under userId for every other type, so
  // one id can name a channel in one item and a friend in another.
  void add(const std::string& id, const std::string& type, const std::string& to, const std::string& content) {
    OutboxItem item;
    item.payload = {{"type", type}, {"clientMessageId", id}, {"content", content}};
    item.payload[type == "sendMessage" ? "channelId" : "userId"] = to;
    items.push_back(item);
  }
  void changed() { changes.notifyListeners(); }

  std::vector<OutboxItem> items;
  std::vector<std::string> calls;
  qtk::ChangeNotifier changes;
};

class PendingMessagesPanelTest : public ::testing::Test {
 protected:
  // GTK is up before the fixture's own widgets are made.
  static void SetUpTestSuite() { test::themedDisplayReady(); }
  // A skip here keeps the test body from running, but TearDown still runs; panel and window are
  // then null and resetting them does nothing.
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
  }
  // The panel goes while the outbox and the column it was packed into still exist. The window
  // follows, ahead of host, column and filler, which are members and outlive this method.
  void TearDown() override {
    panel.reset();
    window.reset();
  }

  // Call it after the items are added and once per test, as it packs column and filler into host.
  // The returned view should not be used after panel is reset.
  home::PendingMessagesView& show(home::PendingConversation conversation) {
    panel = std::make_unique<PendingMessagesPanel>(outbox, std::move(conversation));
    window = std::make_unique<Gtk::Window>();
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->resize(520, 300);
    window->move(0, 0);
    // Packed without expanding, the panel gets just the height it asks for and filler takes the
    // rest. That makes its allocated height a measure of its rows.
    column.pack_start(panel->widget(), false, false);
    column.pack_start(filler, true, true);
    host.add(column);
    window->add(host);
    window->show_all();
    test::pumpFor(100ms);
    return panel->view();
  }

  Gtk::Widget* dialogNamed(const std::string& name) { return find(host, name); }
  // Searches depth first, the widget itself before its children. Unmapped widgets don't match, so
  // null means nothing of that name is mapped, which is how a closed dialog is recognised.
  static Gtk::Widget* find(Gtk::Widget& widget, const std::string& name) {
    if (widget.get_name() == name && widget.get_mapped()) return &widget;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (Gtk::Widget* found = find(*child, name)) return found;
      }
    }
    return nullptr;
  }
  static Gtk::Button* buttonLabelled(Gtk::Widget& widget, const std::string& label) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button != nullptr && button->get_label() == label) return button;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (Gtk::Button* found = buttonLabelled(*child, label)) return found;
      }
    }
    return nullptr;
  }
  static Gtk::Button* buttonWithTooltip(Gtk::Widget& widget, const std::string& tooltip) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button != nullptr && button->get_tooltip_text() == tooltip) {
      return button;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (Gtk::Button* found = buttonWithTooltip(*child, tooltip)) return found;
      }
    }
    return nullptr;
  }

  std::filesystem::path screenshot(const std::string& name) { return test::saveScreenshot(*window, name); }

  FakeOutbox outbox;
  std::unique_ptr<PendingMessagesPanel> panel;
  std::unique_ptr<Gtk::Window> window;
  Gtk::Overlay host;
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label filler{"Sohbet"};
};

TEST_F(PendingMessagesPanelTest, ListsOnlyItsConversationAndTakesNoSpaceWithout) {
  outbox.add("m1", "sendFriendMessage", "u1", "Merhaba");
  outbox.add("m2", "sendMessage", "u1", "Kanalda, kimliği arkadaşla aynı");
  outbox.add("m3", "sendFriendMessage", "u2", "Başkasına");
  outbox.add("m4", "sendFriendMessage", "u1", "İkinci");
  home::PendingMessagesView& view = show({"u1", std::nullopt});
  // m2 shares the id u1 but is addressed to a channel, and m3 goes to u2, so m1 and m4 are left,
  // in outbox order.
  ASSERT_EQ(view.rows().size(), 2u);
  EXPECT_EQ(view.rows()[0].clientMessageId, "m1");
  EXPECT_EQ(view.rows()[1].clientMessageId, "m4");
  EXPECT_EQ(view.get_allocated_height(), 2 * home::PendingMessagesView::kRowHeight);
  window->resize(520, 300);

  // Without items of its own, nothing at all.
  outbox.items.erase(outbox.items.begin());
  // With m1 and m4 gone the outbox still holds m2 and m3, so the panel empties because of its
  // filter and not because the outbox is empty.
  outbox.items.pop_back();
  outbox.changed();
  test::pumpFor(50ms);
  EXPECT_TRUE(view.rows().empty());
  EXPECT_FALSE(view.get_visible());

  // Without this the old panel would live until the assignment below finished, as make_unique
  // builds the new one first. view refers to the old panel and isn't used from here on.
  panel.reset();
  panel = std::make_unique<PendingMessagesPanel>(outbox, home::PendingConversation{});
  EXPECT_TRUE(panel->view().rows().empty()) << "a panel for no conversation lists nothing";
}

TEST_F(PendingMessagesPanelTest, RowsFollowTheItemsStateAndOnlyTheChangedRowIsTouched) {
  for (int i = 0; i < 5; ++i) outbox.add("m" + std::to_string(i), "sendMessage", "c1", "Mesaj " + std::to_string(i));
  home::PendingMessagesView& view = show({std::nullopt, "c1"});
  EXPECT_EQ(view.get_allocated_height(), 108) << "five rows scroll inside 108 px";
  screenshot("pending-five-waiting");

  const std::size_t bindings = view.rowList().bindings();
  outbox.changed();  // nothing changed
  EXPECT_EQ(view.rowList().bindings(), bindings);
  outbox.items[0].inFlight = true;
  outbox.changed();
  // One more binding for five listed rows means a single row was bound again. No pumping comes
  // between, so the update has to happen inside the notification.
  EXPECT_EQ(view.rowList().bindings(), bindings + 1);
  Gtk::Widget* sending = view.rowList().rowShowing(0);
  ASSERT_NE(sending, nullptr);
  // retry is clicked further down, after the item has failed, so the test also relies on the row
  // keeping its buttons when it is bound again.
  Gtk::Button* retry = buttonWithTooltip(*sending, "Yeniden gönder");
  Gtk::Button* remove = buttonWithTooltip(*sending, "Kuyruktan kaldır");
  ASSERT_TRUE(retry && remove);
  EXPECT_FALSE(retry->get_sensitive());
  EXPECT_FALSE(remove->get_sensitive());

  outbox.items[0].inFlight = false;
  outbox.items[0].failed = true;
  outbox.items[0].error = "Sunucu onayı alınamadı. Metin cihazda korunuyor.";
  outbox.changed();
  test::pumpFor(50ms);
  EXPECT_TRUE(retry->get_sensitive());
  screenshot("pending-failed-row");
  retry->clicked();
  // A waiting item may be sent again too.
  buttonWithTooltip(*view.rowList().rowShowing(1), "Yeniden gönder")->clicked();
  EXPECT_EQ(outbox.calls, (std::vector<std::string>{"retry m0", "retry m1"}));
}

TEST_F(PendingMessagesPanelTest, RemovalAsksFirstAndARowClickShowsTheWholeText) {
  const std::string longText(400, 'a');
  outbox.add("m1", "sendFriendMessage", "u1", longText);
  home::PendingMessagesView& view = show({"u1", std::nullopt});

  view.askDiscard("m1");
  test::pumpFor(300ms);
  Gtk::Widget* ask = dialogNamed("pending-discard-dialog");
  ASSERT_NE(ask, nullptr);
  screenshot("pending-discard-question");
  buttonLabelled(*ask, "Vazgeç")->clicked();
  test::pumpFor(300ms);
  EXPECT_TRUE(outbox.calls.empty()) << "cancelling kept the message";

  view.askDiscard("m1");
  test::pumpFor(300ms);
  ask = dialogNamed("pending-discard-dialog");
  ASSERT_NE(ask, nullptr);
  buttonLabelled(*ask, "Kaldır")->clicked();
  test::pumpFor(300ms);
  // One entry for two questions: the cancelled one left no call. The fake keeps m1 in its list, so
  // the steps below can go on using it.
  EXPECT_EQ(outbox.calls, (std::vector<std::string>{"discard m1"}));

  outbox.items[0].inFlight = true;
  outbox.changed();
  view.showFullText("m1");
  test::pumpFor(300ms);
  Gtk::Widget* shown = dialogNamed("pending-message-dialog");
  ASSERT_NE(shown, nullptr) << "an in-flight row can still be read";
  auto* text = dynamic_cast<Gtk::Label*>(find(*shown, "pending-full-text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->get_text(), longText);
  EXPECT_TRUE(text->get_selectable());
  buttonLabelled(*shown, "Kapat")->clicked();
  test::pumpFor(300ms);
  EXPECT_EQ(dialogNamed("pending-message-dialog"), nullptr);
}

}  // namespace
}  // namespace quatrima
