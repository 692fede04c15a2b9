// The profile dialog's rules: its pages and their titles, the form it takes, the checks of the
// username and password pages and what "Kaydet"/"Değiştir" does on each page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quatrima::profile {

// -1 the menu (phone-size form only), 0 the profile page, 1 the username page, 2 the password
// page.
enum class ProfilePage { menu = -1, profile = 0, username = 1, password = 2 };

// Under 600 px wide the dialog is a full page that opens on the menu.
inline constexpr int kProfilePageFormWidth = 600;
bool profilePageForm(int width);
ProfilePage openingProfilePage(int width);
const char* profilePageTitle(ProfilePage page);
// "Kaydet" on the profile page, "Değiştir" on any other.
const char* profileSaveLabel(ProfilePage page);

// Trimmed, 3 to 24 ASCII letters, digits, "_" and ".".
bool usernameValid(std::string_view text);
// 8 to 128 UTF-16 code units, untrimmed.
inline constexpr std::size_t kMinPasswordUnits = 8;
inline constexpr std::size_t kMaxPasswordUnits = 128;
bool newPasswordValid(std::string_view password);
bool passwordMatches(std::string_view password, std::string_view again);

struct UsernamePageErrors {
  std::optional<std::string> username;
  std::optional<std::string> currentPassword;
  bool operator==(const UsernamePageErrors&) const = default;
};
// The username's error shows from the first keystroke; the password's only after a save.
UsernamePageErrors usernamePageErrors(std::string_view username, std::string_view currentPassword, bool submitted);

struct PasswordPageErrors {
  std::optional<std::string> currentPassword;
  std::optional<std::string> newPassword;
  std::optional<std::string> again;
  bool operator==(const PasswordPageErrors&) const = default;
};
PasswordPageErrors passwordPageErrors(std::string_view current, std::string_view newPassword, std::string_view again,
                                      bool submitted);

// What a save does on `page` with the fields as typed.
enum class SaveStep { sendProfile, sendUsername, sendPassword, showErrors };
struct ProfileFields {
  std::string username;
  std::string usernamePassword;
  std::string passwordCurrent;
  std::string newPassword;
  std::string newPasswordAgain;
};
SaveStep saveStep(ProfilePage page, const ProfileFields& fields);

// The presence drop-down: values and their texts, in order.
struct PresenceOption {
  const char* value;
  const char* text;
};
inline constexpr PresenceOption kPresenceOptions[] = {
    {"online", "Çevrimiçi"}, {"idle", "Boşta"}, {"dnd", "Rahatsız etmeyin"}, {"offline", "Çevrimdışı görün"}};
// The option's index for a stored presence; anything unknown is "online".
int presenceIndex(std::string_view presence);

}  // namespace quatrima::profile
