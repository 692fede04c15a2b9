// The profile dialog's content: the working copy of the signed-in user's profile on its pages
// (the menu of the phone-size form, the profile page, the username page, the password page), as
// a dialog box of 520 px from 600 px of width up and as a full page below that.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

#include "app/components/copy_profile_link_button.h"
#include "app/components/mobile_page_frame.h"
#include "app/components/password_field.h"
#include "app/components/user_avatar.h"
#include "app/components/view_lifetime.h"
#include "app/screens/profile/logic/profile_rules.h"
#include "app/screens/profile/views/color_dialog.h"

namespace quatrima::profile {

// The profile part of the working copy.
struct ProfileDraft {
  std::string username;
  std::string displayName;
  std::string statusText;
  std::string avatarColor;
  std::string nameColor;
  std::string presenceStatus = "online";
  bool showLastSeen = true;
  std::string avatarImage;
  bool operator==(const ProfileDraft&) const = default;
};

struct ProfileDialogActions {
  std::function<void(const ProfileDraft&)> saveProfile;
  // The current password and the trimmed new username.
  std::function<void(const std::string& currentPassword, const std::string& username)> saveUsername;
  std::function<void(const std::string& currentPassword, const std::string& newPassword)> savePassword;
  std::function<void()> cancel;
  std::function<void()> logout;
  std::function<void()> openBlockedUsers;
  // Opens the picture chooser; the binding hands the data URL back through setAvatarImage.
  std::function<void()> choosePicture;
  // Asks before switching last-seen sharing off; answers through the callback.
  std::function<void(std::function<void(bool)>)> confirmLastSeenOff;
  // Opens the colour dialog for a row; answers with the chosen text, if any.
  std::function<void(const std::string& colorText, const std::string& label, std::function<void(std::string)>)> pickColor;
};

class ProfileDialogView : public Gtk::Box, public ui::ViewLifetime {
 public:
  // `width` × `height`: the window's space, which decides the form and the page it opens on.
  ProfileDialogView(ProfileDraft draft, int width, int height, ProfileDialogActions actions, Gtk::Overlay& toastHost,
                    ui::UserAvatar::ProfileImageLoader loadImage = {});

  // The window's size decides the form; the page stays.
  void setSize(int width, int height);
  void setPage(ProfilePage page);
  void setAvatarImage(const std::string& image);
  // "Kaydet" / "Değiştir".
  void save();
  // The back action: on the menu it cancels; on a page of the page form it returns to the menu;
  // in the box it returns to the profile page.
  void back();

  ProfilePage page() const { return page_; }
  bool pageForm() const { return pageForm_; }
  const ProfileDraft& draft() const { return draft_; }
  // The title shown now: the box's, or the full page's top bar's.
  Gtk::Label& title() { return pageForm_ ? frame_.title() : title_; }
  Gtk::Button& saveButton() { return save_; }
  Gtk::Button& backButton() { return back_; }
  Gtk::Entry& displayName() { return displayName_; }
  Gtk::Entry& statusText() { return statusText_; }
  Gtk::Entry& newUsername() { return newUsername_; }
  ui::QuatrimaPasswordField& usernamePassword() { return usernamePassword_; }
  ui::QuatrimaPasswordField& currentPassword() { return currentPassword_; }
  ui::QuatrimaPasswordField& newPassword() { return newPassword_; }
  ui::QuatrimaPasswordField& newPasswordAgain() { return newPasswordAgain_; }
  Gtk::Switch& lastSeen() { return lastSeen_; }
  Gtk::ComboBoxText& presence() { return presence_; }
  const Gtk::Label& lastSeenNotice() const { return lastSeenNotice_; }
  const Gtk::Label& usernameError() const { return usernameError_; }
  const Gtk::Label& usernamePasswordError() const { return usernamePasswordError_; }
  const Gtk::Label& currentPasswordError() const { return currentPasswordError_; }
  const Gtk::Label& newPasswordError() const { return newPasswordError_; }
  const Gtk::Label& againError() const { return againError_; }
  ColorRow& nameColorRow() { return nameColor_; }
  ColorRow& avatarColorRow() { return avatarColor_; }
  ui::UserAvatar& avatar() { return avatar_; }

 private:
  void buildMenu();
  void buildProfilePage(Gtk::Overlay& toastHost);
  void buildUsernamePage();
  void buildPasswordPage();
  void showPage();
  void applyForm(int width, int height);
  void showErrors();
  void refreshAvatar();
  void setShowLastSeen(bool shown);
  ProfileFields fields() const;

  ProfileDraft draft_;
  ProfileDialogActions actions_;
  ProfilePage page_;
  bool pageForm_;
  bool usernameSubmitted_ = false;
  bool passwordSubmitted_ = false;
  bool settingSwitch_ = false;

  // The phone-size form: the page frame holds the pages and, below them, the button row.
  ui::MobilePageFrame frame_;
  bool framed_ = false;
  Gtk::Box titleRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button back_;
  Gtk::Label title_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Stack pages_;
  Gtk::Box menu_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box profilePage_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box usernamePage_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box passwordPage_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button logout_;
  Gtk::Button cancel_{"İptal"};
  Gtk::Button save_;

  ui::UserAvatar avatar_;
  std::unique_ptr<ui::CopyProfileLinkButton> copyLink_;
  Gtk::Entry displayName_;
  Gtk::Entry statusText_;
  Gtk::ComboBoxText presence_;
  Gtk::Switch lastSeen_;
  Gtk::Label lastSeenNotice_;
  ColorRow nameColor_;
  ColorRow avatarColor_;

  Gtk::Entry newUsername_;
  Gtk::Label usernameError_;
  ui::QuatrimaPasswordField usernamePassword_;
  Gtk::Label usernamePasswordError_;
  ui::QuatrimaPasswordField currentPassword_;
  Gtk::Label currentPasswordError_;
  ui::QuatrimaPasswordField newPassword_;
  Gtk::Label newPasswordError_;
  ui::QuatrimaPasswordField newPasswordAgain_;
  Gtk::Label againError_;
};

}  // namespace quatrima::profile
