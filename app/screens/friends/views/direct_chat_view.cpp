/*
 * Builds the direct chat card and keeps its header, message area and composer in step with the
 * selected friend. The constructor assembles the widgets once; afterwards setFriend and
 * setMessages bring in new state, and both end in showHint, which picks between the message list
 * and a hint. User input leaves through the actions, which may be unset. The view neither sends
 * nor filters: it reports the click or the edit, and takes the messages together with a ready
 * filter.
 */
#include "app/screens/friends/views/direct_chat_view.h"

#include <gtkmm/separator.h>

#include "app/screens/friends/views/friend_row_metrics.h"
#include "app/screens/friends/views/friends_styles.h"
#include "app/screens/home/views/home_styles.h"

namespace quatrima::friends_ui {

namespace {

constexpr double kCardRadius = 28;

}  // namespace

// Packs the column from top to bottom: pending slot, header, separator, search field, message
// area, transfer slot, composer. Only the message area expands, so it takes the height the others
// leave.
DirectChatView::DirectChatView(DirectChatActions actions, LinkOpening links)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      actions_(std::move(actions)),
      avatar_(ui::UserAvatarData{"", "", "", kAvatarSize}),
      messages_(std::move(links)) {
  installFriendsStyles();
  set_name("direct-chat");
  column_.pack_start(pendingSlot_, false, false);

  avatar_.set_size_request(kAvatarSize, kAvatarSize);
  avatar_.set_valign(Gtk::ALIGN_CENTER);
  // Widgets that depend on a friend opt out of show_all, so neither the call below nor one on a
  // parent reveals them while no chat is selected.
  avatar_.set_no_show_all(true);
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  home::addClass(title_, "q-chat-title");
  presence_.set_xalign(0);
  presence_.set_no_show_all(true);
  home::addClass(presence_, "q-chat-presence");
  titles_.set_valign(Gtk::ALIGN_CENTER);
  titles_.pack_start(title_, false, false);
  titles_.pack_start(presence_, false, false);
  header_.pack_start(avatar_, false, false);
  header_.pack_start(titles_, true, true);
  // headerButton returns the button it was given, so it can be set up and packed in one
  // expression.
  header_.pack_start(headerButton(searchButton_, "system-search-symbolic", "Mesaj ara"), false, false);
  header_.pack_start(headerButton(call_, "camera-video-symbolic", "Kullanıcı çevrimdışı"), false, false);
  header_.pack_start(headerButton(clear_, "user-trash-symbolic", "Sohbeti sil"), false, false);
  home::addClass(header_, "q-chat-header");
  searchButton_.set_name("message-search-button");
  call_.set_name("friend-call-button");
  clear_.set_name("clear-chat-button");
  searchButton_.signal_clicked().connect([this] {
    // Hiding the field leaves its text in place, so a search stays in force and is there again
    // when the field reopens.
    search_.set_visible(!search_.get_visible());
    if (search_.get_visible()) search_.grab_focus();
  });
  call_.signal_clicked().connect([this] {
    if (actions_.call) actions_.call();
  });
  clear_.signal_clicked().connect([this] {
    if (actions_.clearChat) actions_.clearChat();
  });
  column_.pack_start(header_, false, false);
  column_.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

  search_.set_placeholder_text("Mesaj ara");
  search_.set_icon_from_icon_name("system-search-symbolic");
  search_.set_no_show_all(true);
  search_.set_width_chars(4);
  home::addClass(search_, "q-friends-search");
  search_.signal_changed().connect([this] {
    if (actions_.searchChanged) actions_.searchChanged();
  });
  column_.pack_start(search_, false, false);

  hint_.set_halign(Gtk::ALIGN_CENTER);
  hint_.set_valign(Gtk::ALIGN_CENTER);
  hint_.set_line_wrap(true);
  home::addClass(hint_, "q-chat-hint");
  area_.add(hint_, "hint");
  area_.add(messages_, "messages");
  // No animation when the stack swaps the hint and the messages.
  area_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  background_ = std::make_unique<ui::ChatBackground>(area_);
  column_.pack_start(*background_, true, true);
  column_.pack_start(transferSlot_, false, false);

  attach_.set_image_from_icon_name("mail-attachment-symbolic", Gtk::ICON_SIZE_BUTTON);
  attach_.set_relief(Gtk::RELIEF_NONE);
  attach_.signal_clicked().connect([this] {
    if (actions_.attach) actions_.attach();
  });
  composer_.set_placeholder_text("Mesaj gönder");
  composer_.set_has_frame(false);
  // The card may get narrow (the frame's narrow form); the field takes what is left.
  composer_.set_width_chars(4);
  composer_.set_name("friend-composer");
  // Enter in the field and the send button run the same action under the same check, so neither
  // sends without a friend.
  composer_.signal_activate().connect([this] {
    if (hasFriend_ && actions_.send) actions_.send();
  });
  send_.set_image_from_icon_name("go-up-symbolic", Gtk::ICON_SIZE_BUTTON);
  send_.set_tooltip_text("Gönder");
  send_.set_name("friend-send-button");
  home::addClass(send_, "q-send");
  send_.signal_clicked().connect([this] {
    if (hasFriend_ && actions_.send) actions_.send();
  });
  composerRow_.pack_start(attach_, false, false);
  composerRow_.pack_start(composer_, true, true);
  composerRow_.pack_start(send_, false, false);
  home::addClass(composerRow_, "q-composer");
  column_.pack_start(composerRow_, false, false);

  card_ = std::make_unique<ui::GlassCard>(column_, ui::EdgeInsets::all(16), kCardRadius);
  home::addClass(*card_, "q-chat-card");
  pack_start(*card_, true, true);
  show_all();
  // Comes last because it touches the widgets set up above. It puts the card in its state without
  // a friend; chatHeaderLook returns before reading the last-seen flag or the time, so the values
  // passed here do not matter.
  setFriend(std::nullopt, chatHeaderLook(nullptr, true, DateTime()));
}

Gtk::Button& DirectChatView::headerButton(Gtk::Button& button, const char* icon, const char* tooltip) {
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  button.set_tooltip_text(tooltip);
  button.set_relief(Gtk::RELIEF_NONE);
  // Header buttons show only with a friend, so setFriend controls their visibility and show_all
  // must skip them.
  button.set_no_show_all(true);
  return button;
}

void DirectChatView::setFriend(const std::optional<ChatFriend>& chatFriend, const ChatHeaderLook& header) {
  // Skips the widget updates when nothing changed. The header is compared as well as the friend,
  // since the presence text can change while the same friend stays selected. headerShown_ starts
  // empty, so the constructor's call gets through.
  if (headerShown_ && headerShown_->first == chatFriend && headerShown_->second == header) return;
  headerShown_.emplace(chatFriend, header);
  hasFriend_ = chatFriend.has_value();
  // Without a friend the avatar keeps its last picture, but the next line hides it.
  if (chatFriend) avatar_.update(ui::UserAvatarData{chatFriend->name, chatFriend->avatarColor, chatFriend->avatarImage, kAvatarSize});
  avatar_.set_visible(hasFriend_);
  if (title_.get_text() != header.title) title_.set_text(header.title);
  presence_.set_visible(hasFriend_);
  presence_.set_text(header.presence);
  home::setClass(presence_, "online", header.online);
  searchButton_.set_visible(hasFriend_);
  call_.set_visible(hasFriend_);
  clear_.set_visible(hasFriend_);
  call_.set_sensitive(header.callEnabled);
  // The header of an empty selection carries no tooltip, so the old one stays on the hidden
  // button.
  if (hasFriend_) call_.set_tooltip_text(header.callTooltip);
  // Switching from one friend to another leaves an open search field open; losing the selection
  // closes it.
  if (!hasFriend_) search_.set_visible(false);
  attach_.set_tooltip_text(hasFriend_ ? "Dosya gönder · 24 saat saklanır" : "Önce bir sohbet seç");
  // Attaching needs a handler as well as a friend, so the button is greyed out when no attach
  // action was given.
  attach_.set_sensitive(hasFriend_ && static_cast<bool>(actions_.attach));
  // Disabling the field does not clear it, so a draft survives a lost selection.
  composer_.set_sensitive(hasFriend_);
  send_.set_sensitive(hasFriend_);
  showHint();
}

void DirectChatView::setMessages(const std::string& conversation, const FriendMessageList& messages,
                                 MessageFilter filter, const std::optional<std::string>& ownUserId) {
  // The list must take the new messages first, because showHint reads its shown count.
  messages_.setMessages(conversation, messages, std::move(filter), ownUserId);
  showHint();
}

// Messages show only with a friend and at least one message passing the filter. An empty
// conversation and a search without matches therefore read the same, while no friend asks the user
// to pick a chat.
void DirectChatView::showHint() {
  const bool anyShown = hasFriend_ && messages_.shownCount() > 0;
  if (!anyShown) {
    const char* text = hasFriend_ ? "Mesaj bulunamadı." : "Mesajlaşmak için bir sohbet seç.";
    if (hint_.get_text() != text) hint_.set_text(text);
  }
  Gtk::Widget& wanted = anyShown ? static_cast<Gtk::Widget&>(messages_) : static_cast<Gtk::Widget&>(hint_);
  // The stack is switched only when the wanted child differs, so repeated updates of the same chat
  // leave it alone.
  if (area_.get_visible_child() != &wanted) area_.set_visible_child(wanted);
}

}  // namespace quatrima::friends_ui
