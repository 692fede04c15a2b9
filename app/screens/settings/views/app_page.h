// "Uygulama": the six folding categories of the remaining settings and entry points. The
// switches and the overlay slider edit the dialog's copy; the buttons report presses.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/spinner.h>

#include "app/screens/settings/views/settings_widgets.h"
#include "app/screens/settings/views/shortcut_field.h"
#include "app/screens/settings/views/voice_page.h"

namespace quatrima::settings {

// One complete snapshot of what the page shows, handed to `AppPage::update`. The defaults describe
// a signed-out page with no download folder and no patch.
struct AppPageValues {
  bool startOnBoot = false;
  ShortcutShown windowKey;
  std::string downloadFolder;
  bool signedIn = false;
  bool musicControls = true;
  bool desktopNotifications = true;
  bool appSounds = true;
  bool overlayEnabled = false;
  double overlayScale = 1.0;
  bool remoteGameControl = false;
  bool invisible = false;
  bool showLastSeen = true;
  bool voiceHealth = false;
  bool checkingUpdates = false;
  // Empty when no patch is active; this also selects the grey information icon instead of the
  // green tick.
  std::string patchId;
  // Compares member by member, so a field added later is included by itself. `overlayScale` is
  // compared exactly, without the tolerance the slider uses.
  bool operator==(const AppPageValues&) const = default;
};

// What the page can ask for. Fill every entry before building the page, because the rows call them
// without checking.
struct AppPageActions {
  std::function<void(bool)> setStartOnBoot;
  std::function<void()> tapWindowKey;
  std::function<void()> chooseDownloadFolder;
  std::function<void()> openNotificationSettings;
  std::function<void(bool)> setMusicControls;
  std::function<void(bool)> setDesktopNotifications;
  std::function<void(bool)> setAppSounds;
  std::function<void(bool)> setOverlayEnabled;
  // Gets the slider's raw position, from 0.7 to 1.5, and only for movements that did not come from
  // `update`.
  std::function<void(double reported)> moveOverlayScale;
  std::function<void(bool)> setRemoteGameControl;
  std::function<void()> openAccountSecurity;
  std::function<void(bool)> setInvisible;
  // The switch was turned; the binding decides (turning off asks first).
  std::function<void(bool)> turnShowLastSeen;
  std::function<void()> openPrivacyNotice;
  std::function<void()> deleteAccount;
  std::function<void()> checkForUpdates;
  std::function<void(bool)> setVoiceHealth;
  std::function<void()> openDiagnostics;
  std::function<void()> showOnboarding;
};

inline constexpr const char* kAppVersion = "5.0.83";

// Shows values and reports wishes, but decides nothing itself: after an action the owner passes
// the resulting state back through `update`.
class AppPage : public Gtk::Box {
 public:
  // `expanded` is the page storage's open state per category key; it outlives the page.
  AppPage(AppPageActions actions, std::map<std::string, bool>& expanded);
  void update(const AppPageValues& values);

  // Takes the plain id, such as "privacy", not the storage key; an unknown id throws
  // std::out_of_range.
  CategorySection& category(const std::string& id) { return *categories_.at(id); }
  SwitchRow& startOnBootSwitch() { return startOnBoot_; }
  SwitchRow& showLastSeenSwitch() { return showLastSeen_; }
  Gtk::Widget& lastSeenWarning() { return lastSeenWarning_; }
  Gtk::Widget& notificationsEntry() { return notifications_; }
  Gtk::Scale& overlaySlider() { return overlay_; }
  const Gtk::Label& overlayValue() const { return overlayValue_; }
  const Gtk::Label& downloadFolder() const { return downloadFolder_.subtitle(); }
  const Gtk::Label& patchLine() const { return patchText_; }
  ShortcutField& windowKeyField() { return windowKey_; }
  Gtk::Button& updateButton() { return updates_.button(); }

 private:
  Gtk::Box& addCategory(const char* id);

  AppPageActions actions_;
  std::map<std::string, bool>& expanded_;
  // Pointers for lookup only; the sections are managed widgets that belong to `list_`.
  std::map<std::string, CategorySection*> categories_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 10};
  SwitchRow startOnBoot_;
  ShortcutField windowKey_;
  ActionRow downloadFolder_;
  ActionRow notifications_;
  SwitchRow desktopNotifications_;
  SwitchRow appSounds_;
  SwitchRow musicControls_;
  SwitchRow overlayEnabled_;
  Gtk::Label overlayValue_;
  Gtk::Scale overlay_{Gtk::ORIENTATION_HORIZONTAL};
  SwitchRow remoteGame_;
  SwitchRow invisible_;
  SwitchRow showLastSeen_;
  Gtk::Box lastSeenWarning_{Gtk::ORIENTATION_HORIZONTAL, 10};
  ActionRow updates_;
  // A member rather than a managed widget, so it survives being taken out of the update button and
  // can be put back for the next check.
  Gtk::Spinner updateSpinner_;
  SwitchRow voiceHealth_;
  Gtk::Image patchIcon_;
  Gtk::Label patchText_;
  // True while `update` is writing; the slider's handler reads it to tell such writes from the
  // user's movements.
  bool setting_ = false;
};

}  // namespace quatrima::settings
