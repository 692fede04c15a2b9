/*
 * Builds the menu, profile, username and password pages once in a stack and shows them either in a
 * box's column or inside a page frame. page_ and pageForm_ decide what is visible: setPage and
 * setSize change them and finish through showPage, which derives the title, stack child, buttons
 * and error lines. Edits on the profile page go straight into draft_, while the username and
 * password pages keep their text in the entries until fields() reads it. save() hands the draft or
 * those texts to the callbacks in actions_. applyForm can leave the button row without a parent,
 * so showPage has to follow it.
 */
#include "app/screens/profile/views/profile_dialog_view.h"

#include <iterator>

#include <gtkmm/separator.h>

#include "app/models/text_units.h"
#include "app/screens/profile/views/profile_kit.h"

namespace quatrima::profile {
namespace {

// Pixels for the content alone; applyForm adds the border on both sides to get the box's full
// width.
constexpr int kBoxContentWidth = 520;

// Stacks the caption, the input and the optional lines in a managed box, which belongs to the
// container it is packed into. A null `help` or `error` leaves that line out. The error label is
// set up here but stays hidden until showErrors has a text for it.
Gtk::Box& field(Gtk::Widget& input, const std::string& label, Gtk::Label* help, Gtk::Label* error) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  box->pack_start(caption(label), false, false);
  box->pack_start(input, false, false);
  if (help != nullptr) box->pack_start(*help, false, false);
  if (error != nullptr) {
    error->set_xalign(0);
    error->set_line_wrap(true);
    // With wrapping on, a natural width of one character keeps a long message from widening the
    // dialog; the label wraps at whatever width the page gives it.
    error->set_max_width_chars(1);
    error->get_style_context()->add_class("q-profile-red");
    // Without this, the constructor's show_all_children would reveal the error lines while they
    // are still empty.
    error->set_no_show_all(true);
    box->pack_start(*error, false, false);
  }
  return *box;
}

// Builds a managed button whose text column takes the spare width, which pushes the chevron to the
// far end. An empty `subtitle` leaves the title alone in the column. The caller sets the widget
// name and connects the click.
Gtk::Button& menuRow(const std::string& title, const std::string& subtitle, const char* icon) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* heading = Gtk::make_managed<Gtk::Label>(title);
  heading->set_xalign(0);
  heading->get_style_context()->add_class("q-profile-strong");
  texts->pack_start(*heading, false, false);
  if (!subtitle.empty()) texts->pack_start(lineLabel(subtitle, "q-profile-grey"), false, false);
  auto* chevron = Gtk::make_managed<Gtk::Image>();
  chevron->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
  row->pack_start(*image, false, false);
  row->pack_start(*texts, true, true);
  row->pack_start(*chevron, false, false);
  button->add(*row);
  return *button;
}

}  // namespace

// The initializers depend on the declaration order in the header: draft_, actions_, page_ and
// pageForm_ come before frame_ and avatar_, which read them. `width` alone picks the form and the
// opening page; `height` only matters to applyForm. Every callback in `actions` that can be
// reached has to be set, since an empty std::function throws when called.
ProfileDialogView::ProfileDialogView(ProfileDraft draft, int width, int height, ProfileDialogActions actions,
                                     Gtk::Overlay& toastHost, ui::UserAvatar::ProfileImageLoader loadImage)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      draft_(std::move(draft)),
      actions_(std::move(actions)),
      page_(openingProfilePage(width)),
      pageForm_(profilePageForm(width)),
      frame_(profilePageTitle(page_), [this] { back(); }),
      avatar_({draft_.displayName, draft_.avatarColor, draft_.avatarImage, 76}, std::move(loadImage)),
      nameColor_("İsim rengi", "İsim rengi değiştir",
                 [this] {
                   // The draft and the row change only when the dialog answers with a colour, so
                   // closing it without an answer leaves both as they were.
                   actions_.pickColor(draft_.nameColor, "İsim rengi", [this](std::string chosen) {
                     draft_.nameColor = std::move(chosen);
                     nameColor_.setColor(draft_.nameColor);
                   });
                 }),
      avatarColor_("Avatar rengi", "Avatar rengi değiştir",
                   [this] {
                     actions_.pickColor(draft_.avatarColor, "Avatar rengi", [this](std::string chosen) {
                       draft_.avatarColor = std::move(chosen);
                       avatarColor_.setColor(draft_.avatarColor);
                       // The avatar is drawn from the draft's avatar colour, so it needs a redraw
                       // here; the name colour is not part of its data, and its row does without
                       // one.
                       refreshAvatar();
                     });
                   }),
      usernamePassword_({.placeholder = "Mevcut şifre"}),
      currentPassword_({.placeholder = "Mevcut şifre"}),
      newPassword_({.placeholder = "Yeni şifre"}),
      newPasswordAgain_({.placeholder = "Yeni şifre tekrar"}) {
  installProfileStyles();
  set_name("profile-dialog");
  back_.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  back_.set_label("Geri");
  back_.set_always_show_image(true);
  back_.set_relief(Gtk::RELIEF_NONE);
  back_.set_name("profile-back");
  back_.set_no_show_all(true);
  back_.signal_clicked().connect([this] { back(); });
  title_.set_xalign(0);
  title_.get_style_context()->add_class("q-dialog-title");
  title_.set_name("profile-title");
  titleRow_.pack_start(back_, false, false);
  titleRow_.pack_start(title_, true, true);
  frame_.backButton().set_name("profile-back");

  buildMenu();
  buildProfilePage(toastHost);
  buildUsernamePage();
  buildPasswordPage();
  pages_.add(menu_, "menu");
  pages_.add(profilePage_, "profile");
  pages_.add(usernamePage_, "username");
  pages_.add(passwordPage_, "password");
  // The stack takes the size of the visible page instead of the largest one, so a short page such
  // as the username page does not leave the box as tall as the profile page.
  pages_.set_homogeneous(false);
  pages_.set_vhomogeneous(false);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The scroller asks for the page's natural height, so the box grows with its content until the
  // maximum set in applyForm, and scrolls beyond it.
  scroll_.set_propagate_natural_height(true);
  scroll_.add(pages_);

  logout_.set_label("Çıkış yap");
  logout_.set_image_from_icon_name("system-log-out-symbolic", Gtk::ICON_SIZE_BUTTON);
  logout_.set_always_show_image(true);
  logout_.set_name("profile-logout");
  logout_.get_style_context()->add_class("q-profile-danger");
  logout_.signal_clicked().connect([this] { actions_.logout(); });
  cancel_.set_name("profile-cancel");
  cancel_.signal_clicked().connect([this] { actions_.cancel(); });
  save_.set_name("profile-save");
  save_.get_style_context()->add_class("q-filled");
  save_.signal_clicked().connect([this] { save(); });
  buttons_.pack_start(logout_, false, false);
  // The empty expanding box keeps the logout button at the start of the row and pushes cancel and
  // save to its end.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  buttons_.pack_start(*spacer, true, true);
  buttons_.pack_start(cancel_, false, false);
  buttons_.pack_start(save_, false, false);
  // showPage decides whether this row is visible, so a show_all from above must not bring it back
  // on the menu.
  buttons_.set_no_show_all(true);
  // The box's column until the form is known; applyForm moves it into the page frame when the
  // window is narrow.
  pack_start(titleRow_, false, false);
  pack_start(scroll_, true, true);
  pack_start(buttons_, false, false);
  show_all_children();
  // The row and the error lines are shown or hidden by the page; their insides show now.
  buttons_.show_all_children();
  // The frame has no parent yet, so show_all_children did not reach it, and applyForm packs it
  // without showing it.
  frame_.show();
  // The desktop's back request in the page form: a page returns to the menu, and only the menu
  // lets it through to close the dialog. Keys reach the view from the focused widget inside it.
  signal_key_press_event().connect([this](GdkEventKey* event) {
    // The mask drops lock keys from the state, so Escape still counts with Caps Lock on, while
    // Ctrl+Escape or Shift+Escape passes through.
    if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
    if (!pageForm_ || page_ == ProfilePage::menu) return false;
    back();
    return true;
  });
  // The column packed above matches framed_ being false. If the window is narrow, applyForm sees
  // the difference and moves the parts, and showPage then gives the button row its place in the
  // frame.
  applyForm(width, height);
  showPage();
}

// The order of the rows matters beyond looks: setPage focuses the first child of menu_, which is
// the appearance row. The logout button here is separate from logout_, which sits in the button
// row and shows only on the profile page.
void ProfileDialogView::buildMenu() {
  Gtk::Button& appearance = menuRow("Görünüm ve durum", "Fotoğraf, görünen ad, durum ve gizlilik", "avatar-default-symbolic");
  appearance.set_name("profile-menu-appearance");
  appearance.signal_clicked().connect([this] { setPage(ProfilePage::profile); });
  Gtk::Button& username = menuRow("Kullanıcı adı", "", "mail-unread-symbolic");
  username.set_name("profile-menu-username");
  username.signal_clicked().connect([this] { setPage(ProfilePage::username); });
  Gtk::Button& password = menuRow("Şifre", "", "system-lock-screen-symbolic");
  password.set_name("profile-menu-password");
  password.signal_clicked().connect([this] { setPage(ProfilePage::password); });
  menu_.pack_start(appearance, false, false);
  menu_.pack_start(username, false, false);
  menu_.pack_start(password, false, false);
  menu_.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false, 6);
  Gtk::Button& logout = iconTextButton("Çıkış yap", "system-log-out-symbolic", "q-profile-danger");
  logout.set_name("profile-logout");
  logout.set_halign(Gtk::ALIGN_START);
  logout.signal_clicked().connect([this] { actions_.logout(); });
  menu_.pack_start(logout, false, false);
}

void ProfileDialogView::buildProfilePage(Gtk::Overlay& toastHost) {
  avatar_.set_halign(Gtk::ALIGN_CENTER);
  avatar_.set_name("profile-avatar");
  profilePage_.pack_start(avatar_, false, false);
  // draft_.username stays the name the dialog was opened with. Typing on the username page does
  // not touch it; the new name leaves only through saveUsername.
  copyLink_ = std::make_unique<ui::CopyProfileLinkButton>(draft_.username, toastHost);
  copyLink_->set_halign(Gtk::ALIGN_CENTER);
  profilePage_.pack_start(*copyLink_, false, false);
  Gtk::Button& blocked = iconTextButton("Engellenen kullanıcılar", "action-unavailable-symbolic");
  blocked.set_relief(Gtk::RELIEF_NONE);
  blocked.set_halign(Gtk::ALIGN_CENTER);
  blocked.set_name("profile-blocked-users");
  blocked.signal_clicked().connect([this] { actions_.openBlockedUsers(); });
  profilePage_.pack_start(blocked, false, false);

  auto* pictureRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  Gtk::Button& choose = iconTextButton("Profil Resmi Seç", "image-x-generic-symbolic", "q-profile-tonal");
  choose.set_name("profile-choose-picture");
  choose.signal_clicked().connect([this] { actions_.choosePicture(); });
  auto* remove = Gtk::make_managed<Gtk::Button>();
  remove->set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
  remove->set_tooltip_text("Profil resmini kaldır");
  remove->set_name("profile-remove-picture");
  remove->get_style_context()->add_class("q-profile-tonal");
  // Clears the picture in the draft only; the change goes out when save() sends the profile.
  remove->signal_clicked().connect([this] { setAvatarImage(""); });
  pictureRow->pack_start(choose, true, true);
  pictureRow->pack_start(*remove, false, false);
  profilePage_.pack_start(*pictureRow, false, false);

  displayName_.set_text(draft_.displayName);
  displayName_.set_name("profile-display-name");
  // Connected after set_text, so filling the field does not run the handler. Each later change
  // updates the draft and redraws the avatar, which takes the display name too.
  displayName_.signal_changed().connect([this] {
    draft_.displayName = displayName_.get_text();
    refreshAvatar();
  });
  profilePage_.pack_start(field(displayName_, "Görünen isim", nullptr, nullptr), false, false);
  statusText_.set_text(draft_.statusText);
  statusText_.set_name("profile-status-text");
  statusText_.signal_changed().connect([this] { draft_.statusText = statusText_.get_text(); });
  profilePage_.pack_start(field(statusText_, "Durum mesajı", nullptr, nullptr), false, false);
  // Rows are appended in the order of kPresenceOptions, so a row number is also an index into that
  // table. Inserting a row elsewhere would make the handler below store the wrong status.
  for (const PresenceOption& option : kPresenceOptions) presence_.append(option.value, option.text);
  presence_.set_active(presenceIndex(draft_.presenceStatus));
  presence_.set_name("profile-presence");
  presence_.signal_changed().connect([this] {
    const int index = presence_.get_active_row_number();
    // GTK reports -1 when no row is active; that falls back to "online" instead of indexing before
    // the table.
    draft_.presenceStatus = index >= 0 ? kPresenceOptions[index].value : "online";
  });
  profilePage_.pack_start(field(presence_, "Durum", nullptr, nullptr), false, false);

  auto* lastSeenRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* lastSeenTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* lastSeenTitle = Gtk::make_managed<Gtk::Label>("Son çevrimiçi bilgimi paylaş");
  lastSeenTitle->set_xalign(0);
  lastSeenTitle->get_style_context()->add_class("q-profile-strong");
  lastSeenTexts->pack_start(*lastSeenTitle, false, false);
  lastSeenTexts->pack_start(lineLabel("Kapattığınızda başkalarının son çevrimiçi bilgisini de göremezsiniz.", "q-profile-grey"),
                            false, false);
  lastSeen_.set_active(draft_.showLastSeen);
  lastSeen_.set_valign(Gtk::ALIGN_CENTER);
  lastSeen_.set_name("profile-last-seen");
  lastSeen_.property_active().signal_changed().connect([this] {
    // Setting the switch from code fires this same signal. The flag tells such changes from the
    // user's, and without it switching back on below would run setShowLastSeen(true) in the middle
    // of the question.
    if (settingSwitch_) return;
    if (lastSeen_.get_active()) {
      setShowLastSeen(true);
      return;
    }
    // Off only after a yes: the switch stays on while the question is open.
    settingSwitch_ = true;
    lastSeen_.set_active(true);
    settingSwitch_ = false;
    // The answer can come after the dialog is gone. The callback holds only a weak reference and
    // checks it before touching `this`. A no needs no work, because the switch and the draft still
    // say on.
    const std::weak_ptr<void> alive = lifetime();
    actions_.confirmLastSeenOff([this, alive](bool yes) {
      if (yes && !alive.expired()) setShowLastSeen(false);
    });
  });
  lastSeenRow->pack_start(*lastSeenTexts, true, true);
  lastSeenRow->pack_start(lastSeen_, false, false);
  profilePage_.pack_start(*lastSeenRow, false, false);
  lastSeenNotice_.set_text("⚠ Son çevrimiçi paylaşımınız kapalı olduğu için diğer kullanıcıların son çevrimiçi zamanı gizlenir.");
  lastSeenNotice_.set_xalign(0);
  lastSeenNotice_.set_line_wrap(true);
  lastSeenNotice_.set_max_width_chars(1);
  lastSeenNotice_.set_name("profile-last-seen-notice");
  lastSeenNotice_.get_style_context()->add_class("q-profile-amber");
  lastSeenNotice_.get_style_context()->add_class("q-profile-notice");
  // Visibility follows the draft's last-seen setting, so show_all_children must not turn the
  // notice on.
  lastSeenNotice_.set_no_show_all(true);
  lastSeenNotice_.set_visible(!draft_.showLastSeen);
  profilePage_.pack_start(lastSeenNotice_, false, false);

  nameColor_.setColor(draft_.nameColor);
  nameColor_.button().set_name("profile-name-color");
  avatarColor_.setColor(draft_.avatarColor);
  avatarColor_.button().set_name("profile-avatar-color");
  profilePage_.pack_start(nameColor_, false, false);
  profilePage_.pack_start(avatarColor_, false, false);
  profilePage_.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false, 4);
  auto* accountRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  accountRow->set_homogeneous(true);
  Gtk::Button& toUsername = iconTextButton("Kullanıcı adı değiştir", "mail-unread-symbolic", "q-outlined");
  toUsername.set_name("profile-to-username");
  toUsername.signal_clicked().connect([this] {
    // Cleared before setPage, because setPage ends in showErrors, which passes this flag to the
    // rules. A failed attempt from an earlier visit is then not counted when the page opens again.
    usernameSubmitted_ = false;
    setPage(ProfilePage::username);
  });
  Gtk::Button& toPassword = iconTextButton("Şifre değiştir", "system-lock-screen-symbolic", "q-outlined");
  toPassword.set_name("profile-to-password");
  toPassword.signal_clicked().connect([this] {
    passwordSubmitted_ = false;
    setPage(ProfilePage::password);
  });
  accountRow->pack_start(toUsername, true, true);
  accountRow->pack_start(toPassword, true, true);
  profilePage_.pack_start(*accountRow, false, false);
}

// The new name starts as the current one. A change in either field recomputes the error lines, so
// a message disappears as soon as its rule is met.
void ProfileDialogView::buildUsernamePage() {
  newUsername_.set_text(draft_.username);
  newUsername_.set_name("profile-new-username");
  newUsername_.signal_changed().connect([this] { showErrors(); });
  usernamePassword_.set_name("profile-username-password");
  usernamePassword_.signal_changed().connect([this] { showErrors(); });
  usernamePage_.pack_start(field(newUsername_, "Yeni kullanıcı adı", &lineLabel("3-24 karakter; harf, rakam, _ ve .", "q-profile-grey"),
                                 &usernameError_),
                           false, false);
  usernamePage_.pack_start(field(usernamePassword_, "Mevcut şifre", nullptr, &usernamePasswordError_), false, false);
}

void ProfileDialogView::buildPasswordPage() {
  currentPassword_.set_name("profile-current-password");
  newPassword_.set_name("profile-new-password");
  newPasswordAgain_.set_name("profile-new-password-again");
  // passwordPageErrors takes all three texts together, so a change in any one field recomputes
  // every line. The casts give the list one common element type.
  for (Gtk::Entry* entry : {static_cast<Gtk::Entry*>(&currentPassword_), static_cast<Gtk::Entry*>(&newPassword_),
                            static_cast<Gtk::Entry*>(&newPasswordAgain_)}) {
    entry->signal_changed().connect([this] { showErrors(); });
  }
  passwordPage_.pack_start(field(currentPassword_, "Mevcut şifre", nullptr, &currentPasswordError_), false, false);
  passwordPage_.pack_start(field(newPassword_, "Yeni şifre", &lineLabel("En az 8, en fazla 128 karakter.", "q-profile-grey"),
                                 &newPasswordError_),
                           false, false);
  passwordPage_.pack_start(field(newPasswordAgain_, "Yeni şifre tekrar", nullptr, &againError_), false, false);
}

void ProfileDialogView::setSize(int width, int height) {
  // pageForm_ has to be current before applyForm, which compares it with framed_ to see whether
  // the widgets must move.
  if (profilePageForm(width) != pageForm_) pageForm_ = profilePageForm(width);
  applyForm(width, height);
  showPage();
}

// Arranges the widgets for pageForm_ and sets the size limits. framed_ records where the widgets
// are now, so a resize within the same form skips the move and only updates the sizes. In the page
// form the button row is left detached here; showPage puts it into the frame.
void ProfileDialogView::applyForm(int width, int height) {
  auto style = get_style_context();
  if (pageForm_ != framed_) {
    // The same pages and buttons move between the box's column and the page frame.
    for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&titleRow_), static_cast<Gtk::Widget*>(&scroll_),
                              static_cast<Gtk::Widget*>(&buttons_), static_cast<Gtk::Widget*>(&frame_)}) {
      // A widget can have only one parent, so each part leaves its old container before it is
      // packed again. The parts are members of the view and not managed, so removing them does not
      // destroy them.
      if (Gtk::Container* parent = part->get_parent()) parent->remove(*part);
    }
    if (pageForm_) {
      frame_.setBody(scroll_);
      pack_start(frame_, true, true);
    } else {
      pack_start(titleRow_, false, false);
      pack_start(scroll_, true, true);
      pack_start(buttons_, false, false);
    }
    framed_ = pageForm_;
  }
  if (pageForm_) {
    style->remove_class("q-dialog-card");
    set_border_width(0);
    // GTK reads -1 as "no request", so the lower limit of 1 keeps an odd window size from dropping
    // the request.
    set_size_request(std::max(1, width), std::max(1, height));
    // -1 lifts the height limit left over from the box form; the frame then decides how tall the
    // scroller gets.
    scroll_.set_max_content_height(-1);
  } else {
    style->add_class("q-dialog-card");
    set_border_width(20);
    // A size request includes the container's border: 520 of content plus 20 on each side makes
    // 560. The height is left to the content.
    set_size_request(kBoxContentWidth + 40, -1);
    // The box stays inside the window; its pages scroll.
    scroll_.set_max_content_height(std::max(120, height - 200));
  }
}

// Shows the page first and moves the focus afterwards, because a widget on a hidden stack page
// cannot take the focus properly.
void ProfileDialogView::setPage(ProfilePage page) {
  page_ = page;
  showPage();
  // The button that led here may have gone with the page it was on; the new page's first field
  // (or the menu's first row, or the save button) takes the focus, so keys, Escape included, stay
  // in the dialog.
  Gtk::Widget* first = &save_;
  if (page_ == ProfilePage::username) first = &newUsername_;
  if (page_ == ProfilePage::password) first = &currentPassword_;
  if (page_ == ProfilePage::menu && pageForm_) first = menu_.get_children().front();
  first->grab_focus();
}

// Derives everything visible from page_ and pageForm_, and is the last step after either changes.
// Both titles are set each time, so the one in use is right after a change of form.
void ProfileDialogView::showPage() {
  title_.set_text(profilePageTitle(page_));
  frame_.setTitle(profilePageTitle(page_));
  save_.set_label(profileSaveLabel(page_));
  const char* shown = "profile";
  if (page_ == ProfilePage::username) shown = "username";
  if (page_ == ProfilePage::password) shown = "password";
  // Only the page form shows the menu. If the window widens while page_ is still the menu, the
  // stack falls back to the profile page.
  if (page_ == ProfilePage::menu && pageForm_) shown = "menu";
  pages_.set_visible_child(shown);
  back_.set_visible(pageForm_ || page_ != ProfilePage::profile);
  const bool buttonRow = !(pageForm_ && page_ == ProfilePage::menu);
  // The menu has its own logout and nothing to save, so the frame gets no bottom row there. On the
  // other pages this call also places the row that applyForm detached.
  if (pageForm_) frame_.setBottom(buttonRow ? &buttons_ : nullptr);
  buttons_.set_visible(buttonRow);
  logout_.set_visible(page_ == ProfilePage::profile);
  showErrors();
}

void ProfileDialogView::back() {
  if (!pageForm_) {
    setPage(ProfilePage::profile);
  } else if (page_ == ProfilePage::menu) {
    actions_.cancel();
  } else {
    setPage(ProfilePage::menu);
  }
}

// Reads the entries as typed, without trimming, so the rules and save() work from the same texts.
ProfileFields ProfileDialogView::fields() const {
  return {newUsername_.get_text(), usernamePassword_.get_text(), currentPassword_.get_text(), newPassword_.get_text(),
          newPasswordAgain_.get_text()};
}

// Fills the lines of both pages whichever one is visible, so they are already right when the page
// changes. A rule without a message gives an empty text. The submitted flags let the rules tell a
// first visit from a failed attempt.
void ProfileDialogView::showErrors() {
  const ProfileFields typed = fields();
  const UsernamePageErrors username = usernamePageErrors(typed.username, typed.usernamePassword, usernameSubmitted_);
  showLine(usernameError_, username.username.value_or(""));
  showLine(usernamePasswordError_, username.currentPassword.value_or(""));
  const PasswordPageErrors password =
      passwordPageErrors(typed.passwordCurrent, typed.newPassword, typed.newPasswordAgain, passwordSubmitted_);
  showLine(currentPasswordError_, password.currentPassword.value_or(""));
  showLine(newPasswordError_, password.newPassword.value_or(""));
  showLine(againError_, password.again.value_or(""));
}

// Marks the page as submitted before anything else, so that if saveStep answers showErrors, the
// lines are computed with the flag already set. The texts are read once, and the same copy is
// checked and sent.
void ProfileDialogView::save() {
  if (page_ == ProfilePage::username) usernameSubmitted_ = true;
  if (page_ == ProfilePage::password) passwordSubmitted_ = true;
  const ProfileFields typed = fields();
  switch (saveStep(page_, typed)) {
    case SaveStep::sendProfile: actions_.saveProfile(draft_); return;
    case SaveStep::sendUsername:
      // Only the username is trimmed: " ada " goes out as "ada", while passwords are passed on
      // exactly as typed, spaces included.
      actions_.saveUsername(typed.usernamePassword, std::string(trimWhitespace(typed.username)));
      return;
    case SaveStep::sendPassword: actions_.savePassword(typed.passwordCurrent, typed.newPassword); return;
    case SaveStep::showErrors: showErrors(); return;
  }
}

// Shared by the remove button and the picture chooser's answer, so both change the draft and the
// preview in the same way.
void ProfileDialogView::setAvatarImage(const std::string& image) {
  draft_.avatarImage = image;
  refreshAvatar();
}

// Passes the full set of avatar data again, not just the changed part. The size 76 repeats the
// constructor's value, and the two have to stay equal or the avatar would change size at the first
// edit.
void ProfileDialogView::refreshAvatar() {
  avatar_.update({draft_.displayName, draft_.avatarColor, draft_.avatarImage, 76});
}

// Keeps the draft, the switch and the notice in step. The flag is up while the switch is set, so
// turning it off after a yes does not ask the question again.
void ProfileDialogView::setShowLastSeen(bool shown) {
  draft_.showLastSeen = shown;
  settingSwitch_ = true;
  lastSeen_.set_active(shown);
  settingSwitch_ = false;
  lastSeenNotice_.set_visible(!shown);
}

}  // namespace quatrima::profile
