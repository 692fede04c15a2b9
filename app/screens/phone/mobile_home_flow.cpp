// The phone-size flow's binding: the friends page and the chat page read from the client's
// snapshot, every action a client command; only the tab, the search texts and the page stack
// are the flow's own.
#include "app/screens/phone/mobile_home_flow.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/stack.h>

#include "app/models/text_units.h"
#include "app/screens/phone/logic/phone_drop_rule.h"
#include "app/screens/phone/logic/phone_rules.h"
#include "app/screens/phone/views/phone_views.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/social_views.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace phone;

// What the chat page's message list shows: the very list of the snapshot (compared by identity),
// whose messages are one's own, and the search.
struct ChatMessagesFacts {
  FriendMessageList messages;
  std::optional<std::string> ownUserId;
  std::string query;
  bool operator==(const ChatMessagesFacts& other) const {
    return messages.sameAs(other.messages) && ownUserId == other.ownUserId && query == other.query;
  }
};

// The chat page of one friend.
class ChatPage {
 public:
  ChatPage(Gtk::Overlay& host, QuatrimaClient& client, const MobileHomeHooks& hooks, FriendInfo opened,
           std::function<void()> back)
      : host_(host),
        client_(client),
        hooks_(hooks),
        opened_(std::move(opened)),
        view_(actions(std::move(back)), links(client)) {
    if (hooks_.pendingPanel) pending_ = hooks_.pendingPanel(opened_.userId, view_.pendingSlot());
    if (hooks_.transferCards) transferCards_ = hooks_.transferCards(view_.transferSlot());
    refresh();
  }
  ~ChatPage() { *alive_ = false; }

  PhoneChatView& view() { return view_; }
  const std::string& userId() const { return opened_.userId; }

  void refresh() {
    const QuatrimaState& state = client_.state();
    look_ = chatPageLook(state.friends().toVector(), opened_);
    if (shownLook_.changed(look_)) view_.setLook(look_);
    const FriendMessageList* list = state.friendMessages().find(opened_.userId);
    ChatMessagesFacts facts{list != nullptr ? *list : FriendMessageList(),
                            state.user() ? std::optional<std::string>(state.user()->userId) : std::nullopt,
                            searchQuery(search_)};
    // Most notifications (a heartbeat, another conversation's message) leave the page's list as
    // it is: neither the search nor the view runs for them.
    if (!shownMessages_.changed(facts)) return;
    friends_ui::MessageFilter filter;
    if (!facts.query.empty()) filter = {false, matchingMessages(facts.messages, facts.query)};
    view_.setMessages(opened_.userId, facts.messages, std::move(filter), facts.ownUserId, emptyChatText(facts.query));
  }

 private:
  static friends_ui::LinkOpening links(QuatrimaClient& client) {
    return {client.processLauncher(), [&client](const std::string& text) { client.setStatusMessage(text); }};
  }

  PhoneChatActions actions(std::function<void()> back) {
    PhoneChatActions actions;
    actions.back = std::move(back);
    actions.openProfile = [this] {
      if (hooks_.openFriendProfile) hooks_.openFriendProfile(look_.shown);
    };
    actions.call = [this] {
      if (look_.canCall) client_.voice().startFriendCall(opened_.userId);
    };
    actions.deleteChat = [this] {
      auto asking = confirmDelete();
      (void)asking;
    };
    if (hooks_.offerFile) {
      actions.attach = [this] {
        if (look_.canAttach) hooks_.offerFile(look_.shown);
      };
    }
    actions.send = [this](const std::string& text) {
      auto sending = send(text);
      (void)sending;
    };
    actions.searchChanged = [this](const std::string& text) {
      search_ = text;
      refresh();
    };
    return actions;
  }

  qtk::Future<void> confirmDelete() {
    const std::shared_ptr<bool> alive = alive_;
    auto asking = profile::askYesNo(host_, "delete-chat-dialog", "Sohbet silinsin mi?", "", "Vazgeç", "Sil", "delete-chat-confirm");
    const bool yes = co_await asking;
    if (yes && *alive) client_.social().clearFriendChat(opened_.userId);
  }

  // The composer is emptied only when the outbox took the message, the page is still shown and
  // the text was not edited meanwhile.
  qtk::Future<void> send(std::string text) {
    if (!look_.canCompose || isBlank(text)) co_return;
    const std::shared_ptr<bool> alive = alive_;
    auto sending = client_.social().sendFriendMessageTo(opened_.userId, text);
    const bool taken = co_await sending;
    if (taken && *alive && view_.composer().text() == text) view_.composer().setText("");
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  const MobileHomeHooks& hooks_;
  FriendInfo opened_;
  PhoneChatView view_;
  std::shared_ptr<void> pending_;
  // Released before the view, so the cards leave the page before it goes.
  std::shared_ptr<void> transferCards_;
  std::string search_;
  ChatPageLook look_;
  ShownValue<ChatPageLook> shownLook_;
  ShownValue<ChatMessagesFacts> shownMessages_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class MobileHomeFlowBinding final : public MobileHomeFlow {
 public:
  MobileHomeFlowBinding(Gtk::Overlay& host, QuatrimaClient& client, MobileHomeHooks hooks)
      : host_(host),
        client_(client),
        hooks_(std::move(hooks)),
        home_(hooks_.rooms != nullptr ? *hooks_.rooms : placeholder_, client.rooms().requestedHomeTab() == 1 ? 1 : 0,
              homeActions()) {
    pages_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    pages_.add(home_, "home");
    home_.show();
    pages_.show();
    listenForBack();
    refresh();
    listener_ = client_.listen([this] { refresh(); });
  }

  ~MobileHomeFlowBinding() override {
    hierarchy_.disconnect();
    windowPresses_.disconnect();
  }

  Gtk::Widget& widget() override { return frame_; }
  PhoneHomeView& home() override { return home_; }
  PhoneChatView* chat() override { return chat_ ? &chat_->view() : nullptr; }

  void openChat(const FriendInfo& entry) override {
    client_.social().selectFriend(entry.userId);
    closeChat();
    chat_ = std::make_unique<ChatPage>(host_, client_, hooks_, entry, [this] { closeSoon(); });
    pages_.add(chat_->view(), "friend/" + entry.userId);
    chat_->view().show();
    pages_.set_visible_child(chat_->view());
    // Keys go to the page from the start, so Escape leaves it without a click first.
    PhoneChatView& page = chat_->view();
    if (page.composer().get_sensitive()) {
      page.composer().focusField();
    } else {
      page.backButton().grab_focus();
    }
  }

  bool back() override {
    if (!chat_) return false;
    closeChat();
    return true;
  }

  std::optional<FriendInfo> dropTarget() const override {
    return phoneDropTarget(client_.state().friends().toVector(),
                           chat_ ? std::optional<std::string>(chat_->userId()) : std::nullopt,
                           client_.session().communicationMuted());
  }

 private:
  // The desktop's back requests: Escape and the mouse's back button (8) that nothing inside the
  // flow took. A dialog over the flow is no child of it and takes its own Escape and clicks.
  void listenForBack() {
    frame_.set_visible_window(false);
    frame_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
    frame_.add(pages_);
    frame_.signal_key_press_event().connect([this](GdkEventKey* event) {
      if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
      return backSoon();
    });
    frame_.signal_button_press_event().connect([this](GdkEventButton* event) { return backButton(event); });
    // A press over a part of the page whose window takes no clicks (the message list) goes to
    // the window itself, past the flow: it counts when it lands on the flow.
    hierarchy_ = frame_.signal_hierarchy_changed().connect([this](Gtk::Widget*) {
      windowPresses_.disconnect();
      if (auto* window = dynamic_cast<Gtk::Window*>(frame_.get_toplevel())) {
        windowPresses_ = window->signal_button_press_event().connect([this](GdkEventButton* event) {
          return frame_.get_mapped() && landsOnFlow(*event) && backButton(event);
        });
      }
    });
    frame_.show();
  }

  bool backButton(const GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS || event->button != kMouseBackButton) return false;
    return backSoon();
  }

  bool landsOnFlow(const GdkEventButton& event) {
    int x = 0;
    int y = 0;
    frame_.get_window()->get_origin(x, y);
    const Gtk::Allocation area = frame_.get_allocation();
    x += area.get_x();
    y += area.get_y();
    return event.x_root >= x && event.x_root < x + area.get_width() && event.y_root >= y &&
           event.y_root < y + area.get_height();
  }

  static constexpr guint kMouseBackButton = 8;

  // The event is still on its way through the page's widgets: the page goes once it is done.
  bool backSoon() {
    if (!chat_) return false;
    closeSoon();
    return true;
  }

  void closeSoon() {
    // The page's own back button is on the page: it goes once that handler returned.
    Glib::signal_idle().connect_once([alive = std::weak_ptr<int>(alive_), this] {
      if (!alive.expired()) closeChat();
    });
  }

  void closeChat() {
    if (!chat_) return;
    pages_.set_visible_child(home_);
    pages_.remove(chat_->view());
    chat_.reset();
  }

  PhoneHomeActions homeActions() {
    PhoneHomeActions actions;
    actions.chooseTab = [this](int tab) { home_.setTab(tab); };
    actions.accountMenu = [this](const std::string& value) {
      if (value == "controller" && hooks_.openController) hooks_.openController();
      if (value == "profile" && hooks_.editProfile) hooks_.editProfile();
      if (value == "logout") client_.session().logout();
    };
    actions.openSettings = hooks_.openSettings;
    actions.addFriend = [this] {
      auto shown = showAddFriendDialog(host_, client_);
      (void)shown;
    };
    actions.searchChanged = [this](const std::string& text) {
      search_ = text;
      client_.social().searchUsers(text, "friends");
      refresh();
    };
    actions.openChat = [this](const FriendInfo& entry) { openChat(entry); };
    actions.openProfile = [this](const FriendInfo& entry) {
      if (hooks_.openFriendProfile) hooks_.openFriendProfile(entry);
    };
    actions.accept = [this](const std::string& userId) { client_.social().acceptFriend(userId); };
    actions.reject = [this](const std::string& userId) { client_.social().rejectFriend(userId); };
    actions.unblock = [this](const FriendInfo& entry) {
      auto asking = confirmUnblock(host_, client_, entry.userId, entry.name);
      (void)asking;
    };
    actions.addSuggested = [this](const std::string& username) { client_.social().addFriend(username); };
    return actions;
  }

  void refresh() {
    const QuatrimaState& state = client_.state();
    const std::vector<FriendInfo> friends = state.friends().toVector();
    const std::vector<UserSuggestion> suggestions = state.userSuggestions().toVector();
    const FriendsPage page = friendsPage(friends, suggestions, searchQuery(search_));
    PhoneFriendsFacts facts;
    for (std::size_t index : page.friends) {
      const FriendInfo& entry = friends[index];
      std::optional<std::string> last;
      if (const FriendMessageList* list = state.friendMessages().find(entry.userId); list != nullptr && !list->empty()) {
        last = list->back().content;
      }
      facts.rows.emplace_back(entry, friendRowLook(entry, last));
      facts.activities.push_back(client_.social().appActivityFor(entry.userId));
    }
    for (std::size_t index : page.blocked) facts.blocked.push_back(friends[index]);
    for (std::size_t index : page.suggestions) facts.suggestions.push_back(suggestions[index]);
    if (shownFriends_.changed(facts)) home_.setFriends(facts);
    if (chat_) chat_->refresh();
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  MobileHomeHooks hooks_;
  Gtk::Box placeholder_;
  Gtk::EventBox frame_;
  Gtk::Stack pages_;
  PhoneHomeView home_;
  std::unique_ptr<ChatPage> chat_;
  std::string search_;
  ShownValue<PhoneFriendsFacts> shownFriends_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  qtk::Subscription listener_;
  sigc::connection hierarchy_;
  sigc::connection windowPresses_;
};

}  // namespace

std::unique_ptr<MobileHomeFlow> makeMobileHomeFlow(Gtk::Overlay& host, QuatrimaClient& client, MobileHomeHooks hooks) {
  return std::make_unique<MobileHomeFlowBinding>(host, client, std::move(hooks));
}

}  // namespace quatrima
