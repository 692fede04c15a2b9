/*
 * Keeps three views in step with the client's state: friend list, chat list and open chat. A
 * client notification runs show(), which gathers the facts each view depends on and redraws a view
 * only when its facts differ from those last drawn. User actions go the other way, to the client's
 * modules or the home screen's hooks, and their effect comes back through the next notification.
 * Search texts live in the views, so a changed search calls show() directly.
 */
#include "app/screens/home/friends_panel.h"

#include <gtkmm/overlay.h>

#include "app/components/quatrima_toast.h"
#include "app/screens/friends/logic/direct_chat_rules.h"
#include "app/screens/friends/logic/friend_rules.h"
#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/pending_messages_panel.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/services/client/social/social_module.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

namespace {

// What the friend list shows; the snapshot's lists are compared by identity.
struct FriendListFacts {
  FriendInfoList friends;
  UserSuggestionList suggestions;
  std::optional<std::string> selected;
  bool showLastSeen = true;
  AppActivityTable activities;
  bool operator==(const FriendListFacts& other) const {
    return friends.sameAs(other.friends) && suggestions.sameAs(other.suggestions) && selected == other.selected &&
           showLastSeen == other.showLastSeen && activities == other.activities;
  }
};

// The whole conversation map is a fact because each row carries its message count, so a replaced
// map redraws the rows whichever conversation changed.
struct ChatListFacts {
  FriendInfoList friends;
  FriendMessageMap conversations;
  std::optional<std::string> selected;
  std::string search;
  bool operator==(const ChatListFacts& other) const {
    return friends.sameAs(other.friends) && conversations.sameAs(other.conversations) && selected == other.selected &&
           search == other.search;
  }
};

struct ChatFacts {
  FriendInfoList friends;
  std::optional<std::string> selected;
  FriendMessageList messages;
  // Tells a conversation missing from the map apart from one that is there but empty; both leave
  // `messages` empty.
  bool loaded = false;
  std::optional<std::string> ownUserId;
  std::string search;
  bool showLastSeen = true;
  bool operator==(const ChatFacts& other) const {
    return friends.sameAs(other.friends) && selected == other.selected && messages.sameAs(other.messages) &&
           loaded == other.loaded && ownUserId == other.ownUserId && search == other.search &&
           showLastSeen == other.showLastSeen;
  }
};

// Starts at the parent, so the widget itself is not considered; null when no ancestor is an
// overlay.
Gtk::Overlay* nearestOverlay(Gtk::Widget& widget) {
  for (Gtk::Widget* up = widget.get_parent(); up != nullptr; up = up->get_parent()) {
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(up)) return overlay;
  }
  return nullptr;
}

}  // namespace

// Member order matters here. actions() reads client_ and hooks_ while view_ is being built, so
// both come before it. pending_ works on *outbox_ and sits in a slot of view_, so it is declared
// after them and destroyed before them. listener_ comes last and is destroyed first.
class FriendsPanel::Binding {
 public:
  Binding(QuatrimaClient& client, FriendsPanelHooks hooks)
      : client_(client), hooks_(std::move(hooks)), outbox_(clientPendingOutbox(client)), view_(actions()) {
    // Draws the current state before listening, so the panel is filled without waiting for a first
    // notification.
    show();
    listener_ = client_.listen([this] { show(); });
  }
  // A send() still waiting holds its own reference to this flag and reads it when it resumes.
  ~Binding() { *alive_ = false; }

  friends_ui::FriendsPanelView& view() { return view_; }

 private:
  friends_ui::FriendsPanelActions actions() {
    friends_ui::FriendsPanelActions actions;
    friends_ui::FriendRowActions& rows = actions.friendList.rows;
    rows.openChat = [this](const std::string& userId) {
      client_.social().selectFriend(userId);
      view_.setListTab(1);
    };
    // Hooks passed on as they are stay empty if they were empty, which the view can still detect.
    rows.openProfile = hooks_.openProfile;
    rows.accept = [this](const std::string& userId) { client_.social().acceptFriend(userId); };
    rows.reject = [this](const std::string& userId) { client_.social().rejectFriend(userId); };
    rows.unblock = hooks_.unblock;
    actions.friendList.openAddFriend = hooks_.openAddFriend;
    actions.friendList.search = [this](const std::string& text) { client_.social().searchUsers(text); };
    actions.friendList.addSuggestion = [this](const UserSuggestion& suggestion) {
      client_.social().addFriend(suggestion.username);
      // The request has already gone out at this point; without an overlay above the view only the
      // toast is left out.
      if (Gtk::Overlay* host = nearestOverlay(view_)) {
        ui::showQuatrimaToast(*host, friends_ui::friendRequestSentText(suggestion.name), "contact-new-symbolic");
      }
    };
    actions.chatList.open = [this](const std::string& userId) { client_.social().selectFriend(userId); };
    actions.chatList.clear = [this](const std::string& userId) { client_.social().clearFriendChat(userId); };
    actions.chatList.searchChanged = [this] { show(); };
    actions.chat.call = [this] {
      // The selection is read at the moment of the click, not when the actions were built, so the
      // call goes to the friend selected then.
      if (const auto& selected = client_.state().selectedFriendId()) client_.voice().startFriendCall(*selected);
    };
    actions.chat.clearChat = [this] {
      if (const auto& selected = client_.state().selectedFriendId()) client_.social().clearFriendChat(*selected);
    };
    actions.chat.send = [this] { (void)send(); };
    // A lambda around an empty hook would itself count as set, so the action is assigned only when
    // there is a hook to call.
    if (hooks_.attachFile) {
      actions.chat.attach = [this] {
        if (const auto& selected = client_.state().selectedFriendId()) hooks_.attachFile(*selected);
      };
    }
    actions.chat.searchChanged = [this] { show(); };
    actions.links.launcher = client_.processLauncher();
    actions.links.showStatus = [this](const std::string& text) { client_.setStatusMessage(text); };
    return actions;
  }

  // Runs on each notification and each search change, so the three parts below return early when
  // their own facts are unchanged. Whether last-seen times may show is worked out once, so the
  // list and the chat header agree.
  void show() {
    const QuatrimaState& state = client_.state();
    const bool lastSeen = friends_ui::viewerShowsLastSeen(state.user(), state.showLastSeen());
    showFriendList(state, lastSeen);
    showChatList(state);
    showChat(state, lastSeen);
  }

  void showFriendList(const QuatrimaState& state, bool lastSeen) {
    const AppActivityTable& activities = client_.social().appActivities();
    // Compared in place first: most notifications change none of it, and the copy is not free.
    if (listShown_.has_value() && listShown_->friends.sameAs(state.friends()) &&
        listShown_->suggestions.sameAs(state.userSuggestions()) && listShown_->selected == state.selectedFriendId() &&
        listShown_->showLastSeen == lastSeen && listShown_->activities == activities) {
      return;
    }
    // Stored before the views are filled, so a show() started from a view's callback meanwhile
    // stops at the comparison above. `now` is not among the facts: passing time alone does not
    // redraw the rows.
    listShown_ = FriendListFacts{state.friends(), state.userSuggestions(), state.selectedFriendId(), lastSeen, activities};
    const DateTime now = std::chrono::system_clock::now();
    // The split returns indexes into this copy, so both loops below must read from the same
    // vector.
    const std::vector<FriendInfo> all = state.friends().toVector();
    const friends_ui::FriendListSplit split = friends_ui::splitFriendList(all);
    std::vector<friends_ui::FriendRowData> listed;
    listed.reserve(split.listed.size());
    for (std::size_t index : split.listed) {
      const FriendInfo& entry = all[index];
      listed.push_back({entry, friends_ui::friendRowLook(entry, lastSeen, now, state.selectedFriendId()),
                        client_.social().appActivityFor(entry.userId), false});
    }
    std::vector<friends_ui::FriendRowData> blocked;
    for (std::size_t index : split.blocked) blocked.push_back({all[index], {}, std::nullopt, true});
    // The last argument counts blocked friends too: with two friends, both blocked, `listed` can
    // be empty while this is still true.
    view_.friendList().setFriends(std::move(listed), std::move(blocked), !all.empty());
    view_.friendList().setSuggestions(friends_ui::shownSuggestions(state.userSuggestions().toVector()));
  }

  void showChatList(const QuatrimaState& state) {
    // Read from the view on each run, since the client's state does not hold it.
    const std::string search = view_.chatList().searchText();
    if (!chatListShown_.changed(ChatListFacts{state.friends(), state.friendMessages(), state.selectedFriendId(), search})) {
      return;
    }
    const std::vector<FriendInfo> all = state.friends().toVector();
    std::vector<friends_ui::ChatListRow> rows;
    for (std::size_t index : friends_ui::chatListEntries(all, search)) {
      const FriendInfo& entry = all[index];
      const FriendMessageList* conversation = state.friendMessages().find(entry.userId);
      // A friend without a conversation in the map counts 0 messages. With no selection the
      // comparison is false for each row.
      rows.push_back({entry.userId, entry.name, entry.avatarColor, entry.avatarImage,
                      conversation != nullptr ? conversation->size() : 0, state.selectedFriendId() == entry.userId});
    }
    view_.chatList().setRows(std::move(rows));
  }

  void showChat(const QuatrimaState& state, bool lastSeen) {
    friends_ui::DirectChatView& chat = view_.chat();
    const std::optional<std::string>& selectedId = state.selectedFriendId();
    const FriendMessageList* conversation = selectedId ? state.friendMessages().find(*selectedId) : nullptr;
    const std::optional<std::string> ownUserId =
        state.user() ? std::optional<std::string>(state.user()->userId) : std::nullopt;
    // `friends` is among the facts, so a selected id whose friend is not in the list yet is drawn
    // again once the list changes.
    ChatFacts facts{state.friends(),   selectedId, conversation != nullptr ? *conversation : FriendMessageList(),
                    conversation != nullptr, ownUserId, chat.messageSearchText(), lastSeen};
    if (!chatShown_.changed(facts)) return;
    const ChatFacts& shown = facts;
    // The selected friend is the first entry with that id; one missing from the list leaves the
    // card without a chat.
    const FriendInfo* selected = nullptr;
    if (selectedId) {
      for (const FriendInfo& entry : state.friends()) {
        if (entry.userId == *selectedId) {
          selected = &entry;
          break;
        }
      }
    }
    std::optional<friends_ui::ChatFriend> chatFriend;
    if (selected != nullptr) {
      chatFriend = friends_ui::ChatFriend{selected->userId, selected->name, selected->avatarColor, selected->avatarImage};
    }
    chat.setFriend(chatFriend, friends_ui::chatHeaderLook(selected, lastSeen, std::chrono::system_clock::now()));
    showPending(selected != nullptr ? std::optional<std::string>(selected->userId) : std::nullopt);
    // Messages stored for an id that is no longer in the friend list are held back, so the card
    // never shows a conversation without its friend.
    const FriendMessageList messages = selected != nullptr ? shown.messages : FriendMessageList();
    chat.setMessages(selected != nullptr ? selected->userId : std::string(), messages,
                     friends_ui::filterMessages(messages, shown.search), ownUserId);
  }

  // Swaps the pending panel only when the friend changes. showChat() comes here for each new
  // message or search letter too, and then the existing panel stays. Going from friend A to B
  // removes and destroys A's panel before B's is made; going to no friend leaves the slot without
  // one.
  void showPending(const std::optional<std::string>& friendId) {
    if (pendingFor_ == friendId && (pending_ || !friendId)) return;
    pendingFor_ = friendId;
    // The widget leaves the slot while its panel still exists; the reset below destroys the panel.
    if (pending_) view_.chat().pendingSlot().remove(pending_->widget());
    pending_.reset();
    if (!friendId) return;
    pending_ = std::make_unique<PendingMessagesPanel>(*outbox_, home::PendingConversation{friendId, std::nullopt});
    view_.chat().pendingSlot().pack_start(pending_->widget(), false, false);
  }

  // Sends the composer's text and clears it afterwards if it may go. The selection and the text
  // are copied before the wait because the user can switch friends or keep typing during it.
  // Nothing is sent without a selected friend.
  qtk::Future<void> send() {
    const std::optional<std::string> noted = client_.state().selectedFriendId();
    if (!noted) co_return;
    const std::string text = view_.chat().composerText();
    // This copy lives in the coroutine, so the flag can be read even after the binding is
    // destroyed.
    const std::shared_ptr<bool> alive = alive_;
    auto sending = client_.social().sendFriendMessage(text);
    const bool queued = co_await sending;
    // Must stay ahead of any use of client_ or view_, as `this` may be gone by now.
    if (!*alive) co_return;
    // Friend and text are passed as they were before the wait and as they are now: if "hi" was
    // sent and the composer now holds "hi there", the rule sees both.
    if (friends_ui::clearsComposer({queued, true, *noted, client_.state().selectedFriendId(), text,
                                 view_.chat().composerText()})) {
      view_.chat().clearComposer();
    }
  }

  QuatrimaClient& client_;
  FriendsPanelHooks hooks_;
  std::unique_ptr<PendingOutbox> outbox_;
  friends_ui::FriendsPanelView view_;
  std::optional<FriendListFacts> listShown_;
  ShownValue<ChatListFacts> chatListShown_;
  ShownValue<ChatFacts> chatShown_;
  std::optional<std::string> pendingFor_;
  std::unique_ptr<PendingMessagesPanel> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  qtk::Subscription listener_;
};

FriendsPanel::FriendsPanel(QuatrimaClient& client, FriendsPanelHooks hooks)
    : binding_(std::make_unique<Binding>(client, std::move(hooks))) {}

// Defaulted here because destroying the unique_ptr needs the complete Binding, which the header
// only declares.
FriendsPanel::~FriendsPanel() = default;

// The view belongs to the binding, so the reference is valid only as long as this panel lives.
Gtk::Widget& FriendsPanel::widget() { return binding_->view(); }

friends_ui::FriendsPanelView& FriendsPanel::view() { return binding_->view(); }

}  // namespace quatrima
