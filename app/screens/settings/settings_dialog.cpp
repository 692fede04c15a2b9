/*
 * Runs the settings dialog on a private draft, which a save hands to the client. View actions
 * change the draft and render; notices from the client lead to the same render, and each page is
 * updated only when its values changed. The overlay scale is the exception: it is previewed in the
 * client at once and put back by teardown if nothing was saved. The view has to be built before
 * start subscribes and renders, and answers to asynchronous calls reach the dialog through weak
 * pointers because it may be gone by then.
 */
#include "app/screens/settings/settings_dialog.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/components/quatrima_dialog.h"
#include "app/components/window_key_reader.h"
#include "app/platform/preference_store.h"
#include "app/screens/auth/views/onboarding_dialog.h"
#include "app/screens/auth/views/privacy_notice_page.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/settings/logic/app_page_rules.h"
#include "app/screens/settings/logic/audio_page_rules.h"
#include "app/screens/settings/logic/settings_draft.h"
#include "app/screens/settings/logic/settings_save.h"
#include "app/screens/settings/logic/settings_texts.h"
#include "app/screens/settings/logic/shortcut_capture.h"
#include "app/screens/settings/notification_settings_screen.h"
#include "app/screens/settings/views/last_seen_question.h"
#include "app/screens/settings/views/settings_dialog_view.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/settings/settings_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/privacy_notice/privacy_notice.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/runtime_patch_service.h"

namespace quatrima {
namespace {

using namespace settings;

constexpr const char* kFolderFailedPrefix = "Klasör seçilemedi: ";

// Has to be owned by a shared_ptr: without one weak_from_this gives an empty pointer and the
// answers that come later would be dropped. The private base lets the class pass itself to
// runSettingsSave without offering the save steps to others.
class SettingsDialog final : public std::enable_shared_from_this<SettingsDialog>, private SettingsSavePort {
 public:
  // entries_ is declared before patches_, so it is already filled when patches_ reads it; the
  // parameter has been moved from by then. Without a runtimePatch entry the shared service is
  // used.
  SettingsDialog(Gtk::Overlay& host, QuatrimaClient& client, SettingsEntryPoints entries)
      : host_(host), client_(client), entries_(std::move(entries)),
        patches_(entries_.runtimePatch ? *entries_.runtimePatch : update::RuntimePatchService::instance()) {
    draft_ = draftFromState(client_.state(), client_.social().appActivitySharingEnabled());
    // Taken from the draft, where the scale is already normalised, so an undo writes a normalised
    // value.
    openingOverlayScale_ = draft_.settings.overlayScale;
  }

  ~SettingsDialog() { teardown(); }

  // Builds the view; called once, inside the dialog's builder.
  SettingsDialogView* build(std::shared_ptr<ui::DialogRoute<bool>> route) {
    route_ = std::move(route);
    // The size follows the host less 48 pixels, held between 360 and 860 in width and 360 and 690
    // in height: a host of 1000 by 700 gives 860 by 652.
    const int width = std::clamp(host_.get_allocated_width() - 48, 360, 860);
    const int height = std::clamp(host_.get_allocated_height() - 48, 360, 690);
    view_ = Gtk::make_managed<SettingsDialogView>(width, height, frameActions(), deviceActions(), voiceActions(),
                                                  appActions(), expanded_);
    if (entries_.chatWallpaperSettings) {
      // The device's chat wallpaper leads the appearance settings, set apart by a divider.
      Gtk::Box& rows = view_->app().category("appearance").rows();
      Gtk::Widget* wallpaper = entries_.chatWallpaperSettings();
      auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
      // pack_start adds behind the rows already there, so both widgets are then moved to the
      // front, the wallpaper to 0 and the divider to 1.
      rows.pack_start(*wallpaper, false, false);
      rows.pack_start(*divider, false, false);
      rows.reorder_child(*wallpaper, 0);
      rows.reorder_child(*divider, 1);
      wallpaper->show();
      divider->show();
    }
    return view_;
  }

  // The opening steps, once the view exists.
  void start() {
    inputSubscription_ = client_.globalInputEvents().listen([this](const GlobalInputEvent& event) { takeKey(event); });
    stateSubscription_ = client_.listen([this] { render(); });
    // Level ticks go to renderMicTest alone, so a moving meter does not rebuild the values of all
    // three pages.
    levelSubscription_ = client_.levelTick().listen([this] { renderMicTest(); });
    patchSubscription_ = patches_.listen([this] { render(); });
    // When the host's top level is not a Gtk::Window there is no key reader, and keys then come
    // only through globalInputEvents.
    if (auto* window = dynamic_cast<Gtk::Window*>(host_.get_toplevel())) {
      keys_ = std::make_unique<ui::WindowKeyReader>(*window, [this](const ui::WindowKeyEvent& event) {
        return readWindowKey(event);
      });
    }
    const qtk::Future<void> refreshing = client_.settings().refreshAudioDevices();
    (void)refreshing;
    const qtk::Future<std::string> folder = client_.files().downloads().directory();
    folder.then([weak = weak_from_this()](const qtk::Future<std::string>& answered) {
      auto self = weak.lock();
      if (!self || !self->open_ || answered.hasError()) return;
      // A folder picked while this answer was on its way wins over the stored one.
      if (!self->downloadDirectoryChanged_) self->downloadDirectory_ = answered.get();
      self->render();
    });
    render();
  }

  // Every way the dialog goes away ends here once: the preview undone, capture off, the
  // microphone test stopped, the subscriptions dropped.
  void teardown() {
    // Reached both from openSettingsDialog and from the destructor; open_ turns the second call
    // into nothing. It drops before the calls below, so a notice they cause no longer renders.
    if (!open_) return;
    open_ = false;
    if (client_.disposed()) return;
    // A successful save has already handed over the draft's scale, so only an unsaved dialog puts
    // back the one it opened with.
    if (!saved_ && overlayPreviewToUndo(client_.state().overlayScale(), openingOverlayScale_)) {
      const qtk::Future<void> undone = client_.settings().setOverlayScale(openingOverlayScale_);
      (void)undone;
    }
    capture_.cancel();
    client_.desktopTools().setGlobalInputCapture(false);
    // A test left running would keep playing the microphone to the speakers after the dialog
    // is gone, whichever way it was closed.
    const qtk::Future<void> stopped = client_.settings().stopMicTest();
    (void)stopped;
    inputSubscription_.cancel();
    stateSubscription_.cancel();
    levelSubscription_.cancel();
    patchSubscription_.cancel();
    keys_.reset();
  }

 private:
  // ---- The frame
  SettingsFrameActions frameActions() {
    SettingsFrameActions actions;
    actions.selectTab = [this](int index) { view_->selectTab(index); };
    actions.close = [this] {
      const qtk::Future<void> stopped = client_.settings().stopMicTest();
      (void)stopped;
      route_->pop();
    };
    actions.save = [this] { save(); };
    return actions;
  }

  void save() {
    // A second press during a running save is ignored; the flag drops again when the answer comes,
    // saved or not.
    if (saving_) return;
    saving_ = true;
    // The request holds a copy of the draft, so edits made while the save runs do not slip into
    // it.
    SaveRequest request{draft_, std::nullopt};
    // downloadDirectory_ may also hold the folder merely read at the start, so the changed flag
    // decides whether one is written.
    if (downloadDirectoryChanged_ && downloadDirectory_) request.pickedDownloadDirectory = *downloadDirectory_;
    const qtk::Future<SaveOutcome> saving = runSettingsSave(*this, request);
    saving.then([weak = weak_from_this()](const qtk::Future<SaveOutcome>& done) {
      auto self = weak.lock();
      if (!self) return;
      self->saving_ = false;
      // runSettingsSave reports a failed step inside its outcome; this branch brings an error on
      // the future itself into the same shape.
      const SaveOutcome outcome = done.hasError() ? SaveOutcome{false, saveFailureText(done.error())} : done.get();
      if (outcome.saved) {
        // Set before pop, because teardown reads it and would otherwise put the old overlay scale
        // back.
        self->saved_ = true;
        if (self->open_) self->route_->pop();
        return;
      }
      if (!self->open_ || self->client_.disposed()) return;
      // Some steps may have gone through before the failure. The start-on-boot switch returns to
      // what the client now holds, while the other edits stay in the draft for another try.
      self->draft_.settings.startOnBoot = self->client_.state().startOnBoot();
      self->view_->showNotice(outcome.failure);
      self->render();
    });
  }

  // ---- SettingsSavePort
  qtk::Future<void> saveAudioSettings(AudioSettings settings) override {
    return client_.settings().saveAudioSettings(std::move(settings));
  }
  qtk::Future<void> saveDownloadDirectory(std::string path) override {
    return client_.files().downloads().saveDirectory(std::move(path));
  }
  qtk::Future<void> setShareAppActivity(bool enabled) override { return client_.social().setShareAppActivity(enabled); }
  void setGlobalInputCapture(bool on) override { client_.desktopTools().setGlobalInputCapture(on); }
  qtk::Future<void> stopMicTest() override { return client_.settings().stopMicTest(); }

  // ---- The pages
  DevicesPageActions deviceActions() {
    DevicesPageActions actions;
    actions.chooseInput = [this](const std::string& id) { edit([&] { draft_.settings.inputDeviceId = id; }); };
    actions.chooseOutput = [this](const std::string& id) { edit([&] { draft_.settings.outputDeviceId = id; }); };
    actions.chooseNoiseEngine = [this](const std::string& engine) {
      edit([&] { draft_.settings.noiseEngine = chosenNoiseEngine(engine); });
    };
    actions.refreshDevices = [this] {
      // The result is not awaited; whenever render runs next it reads the device lists from the
      // client's state.
      const qtk::Future<void> refreshing = client_.settings().refreshAudioDevices();
      (void)refreshing;
    };
    actions.startMicTest = [this](bool processed) {
      // The client gets only the raw or processed choice, so unsaved edits in the draft are not
      // passed to the test.
      const qtk::Future<void> starting = client_.settings().startMicTest(processed);
      (void)starting;
    };
    actions.stopMicTest = [this] {
      const qtk::Future<void> stopped = client_.settings().stopMicTest();
      (void)stopped;
    };
    return actions;
  }

  VoicePageActions voiceActions() {
    VoicePageActions actions;
    actions.setMicVolume = [this](double volume) { edit([&] { draft_.settings.micVolume = micVolumeStep(volume); }); };
    actions.chooseVoiceMode = [this](const std::string& mode) {
      edit([&] { draft_.settings.voiceMode = chosenVoiceMode(mode); });
    };
    actions.tapShortcut = [this](const std::string& field) { tapShortcut(field); };
    actions.setAutoNormalize = [this](bool on) { edit([&] { draft_.settings.autoNormalize = on; }); };
    actions.calibrate = [this] { edit([&] { calibrationStatus_ = calibrateMicrophone(draft_.settings); }); };
    return actions;
  }

  AppPageActions appActions() {
    AppPageActions actions;
    actions.setStartOnBoot = [this](bool on) { edit([&] { draft_.settings.startOnBoot = on; }); };
    // The window shortcut sits on the app page but shares one ShortcutCapture with the voice
    // page's fields, so tapping it takes the listening from whichever of them had it.
    actions.tapWindowKey = [this] { tapShortcut(std::string(kWindowField)); };
    actions.chooseDownloadFolder = [this] { chooseDownloadFolder(); };
    actions.openNotificationSettings = [this] {
      const qtk::Future<void> shown = openNotificationSettings(host_, client_);
      (void)shown;
    };
    actions.setMusicControls = [this](bool on) { edit([&] { draft_.settings.musicControlsEnabled = on; }); };
    actions.setDesktopNotifications = [this](bool on) { edit([&] { draft_.settings.desktopNotifications = on; }); };
    actions.setAppSounds = [this](bool on) { edit([&] { draft_.settings.appSounds = on; }); };
    actions.setOverlayEnabled = [this](bool on) { edit([&] { draft_.settings.overlayEnabled = on; }); };
    actions.moveOverlayScale = [this](double reported) { moveOverlayScale(reported); };
    actions.setRemoteGameControl = [this](bool on) { edit([&] { draft_.settings.remoteGameControlEnabled = on; }); };
    actions.openAccountSecurity = [this] {
      // Entry points may be empty; the button then does nothing.
      if (entries_.openAccountSecurity) entries_.openAccountSecurity(host_, client_);
    };
    actions.setInvisible = [this](bool on) { edit([&] { draft_.settings.invisible = on; }); };
    actions.turnShowLastSeen = [this](bool on) { turnShowLastSeen(on); };
    actions.openPrivacyNotice = [this] {
      const std::string origin = client_.httpOrigin();
      const std::filesystem::path root = bundledAssetPath("certificates/isrg-root-x1.pem");
      // Origin and certificate path are copied into the fetch, which so needs neither the dialog
      // nor the client.
      const auto shown = showPrivacyNotice(host_, [origin, root] { return fetchPrivacyNotice(origin, root); });
      (void)shown;
    };
    actions.deleteAccount = [this] {
      if (!entries_.deleteAccount) return;
      // The entry decides when to call this back, if at all. Until it does the dialog stays open,
      // and the weak pointer keeps the callback from prolonging its life.
      entries_.deleteAccount(host_, client_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->open_) self->route_->pop();
      });
    };
    actions.checkForUpdates = [this] { checkForUpdates(); };
    actions.setVoiceHealth = [this](bool on) { edit([&] { draft_.settings.voiceHealthEnabled = on; }); };
    actions.openDiagnostics = [this] {
      if (entries_.openDiagnostics) entries_.openDiagnostics(host_, client_);
    };
    actions.showOnboarding = [this] {
      const qtk::Future<void> shown = showQuatrimaOnboarding(host_, platform::processPreferenceStore());
      (void)shown;
    };
    return actions;
  }

  template <class Change>
  void edit(Change change) {
    // The change runs before edit returns, so callers can capture their arguments by reference.
    change();
    render();
  }

  void moveOverlayScale(double reported) {
    // The same value goes to the draft for a later save and to the client as a preview.
    // openingOverlayScale_ stays untouched, as teardown needs it to go back.
    const double scale = overlaySliderScale(reported);
    draft_.settings.overlayScale = scale;
    const qtk::Future<void> previewed = client_.settings().setOverlayScale(scale);
    (void)previewed;
    render();
  }

  void turnShowLastSeen(bool on) {
    // Turning the switch on needs no question, and neither does off when the draft is already off.
    if (on || !draft_.settings.showLastSeen) {
      edit([&] { draft_.settings.showLastSeen = on; });
      return;
    }
    // The switch stays on until the question is answered with "Kapat".
    appShown_.forget();
    // The draft still says on, so the values may equal those shown last; forgetting them makes
    // this render set the turned switch back.
    render();
    const qtk::Future<std::optional<bool>> answered = askTurnOffLastSeen(host_);
    answered.then([weak = weak_from_this()](const qtk::Future<std::optional<bool>>& answer) {
      auto self = weak.lock();
      // An empty answer or a false one leaves the setting on; only true turns it off.
      if (!self || !self->open_ || answer.hasError() || answer.get() != std::optional<bool>(true)) return;
      self->edit([&] { self->draft_.settings.showLastSeen = false; });
    });
  }

  void chooseDownloadFolder() {
    if (!entries_.chooseFolder) return;
    auto* window = dynamic_cast<Gtk::Window*>(host_.get_toplevel());
    // The chooser gets an empty path while the stored folder is not known yet.
    const qtk::Future<std::optional<std::string>> chosen = entries_.chooseFolder(window, downloadDirectory_.value_or(""));
    chosen.then([weak = weak_from_this()](const qtk::Future<std::optional<std::string>>& answer) {
      auto self = weak.lock();
      if (!self || !self->open_) return;
      if (answer.hasError()) {
        self->view_->showNotice(kFolderFailedPrefix + saveFailureText(answer.error()).substr(
                                                          std::string(text::kSaveFailedPrefix).size()));
        return;
      }
      // Without a chosen folder the known one stays and the changed flag is not set, so a save
      // does not write it.
      if (!answer.get()) return;
      self->downloadDirectory_ = *answer.get();
      self->downloadDirectoryChanged_ = true;
      self->render();
    });
  }

  void checkForUpdates() {
    // The flag blocks a second check and, through AppPageValues, lets the page show the running
    // one. It drops whether the check succeeds or fails.
    if (!entries_.checkForUpdates || checkingUpdates_) return;
    checkingUpdates_ = true;
    render();
    const qtk::Future<void> checking = entries_.checkForUpdates(host_, client_);
    checking.then([weak = weak_from_this()](const qtk::Future<void>& done) {
      (void)done.hasError();  // the check reports its own failures
      auto self = weak.lock();
      if (!self || !self->open_) return;
      self->checkingUpdates_ = false;
      self->render();
    });
  }

  // ---- Shortcut capture
  void tapShortcut(const std::string& field) {
    // The answer of tap is the capture state wanted next: tapping "ptt" gives true, tapping "mute"
    // after it moves the listening and gives true again, and a second tap on "mute" gives false
    // and switches capture off.
    const bool on = capture_.tap(field);
    client_.desktopTools().setGlobalInputCapture(on);
    render();
  }

  void takeKey(const GlobalInputEvent& event) {
    if (!open_) return;
    // An ignored event answers false and leaves capture on for the next key. A taken one is
    // written into the draft alone, so the new shortcut waits for the save like any other edit.
    if (capture_.take({event.key, event.signature, event.pressed, event.repeat}, draft_.settings)) {
      client_.desktopTools().setGlobalInputCapture(false);
      render();
    }
  }

  // Keys pressed in the window reach the client's input stream while capture is on, and go no
  // further (a recorded Escape does not close the dialog).
  bool readWindowKey(const ui::WindowKeyEvent& event) {
    // With capture off the window handles the key as usual. With it on, releases are held back as
    // well, though only presses are passed on to the client.
    if (!open_ || !client_.desktopTools().globalInputCapture()) return false;
    if (event.pressed) {
      client_.desktopTools().windowKeyPressed(
          {event.token.key, event.token.signature, !event.repeat, event.repeat, "keyboard"});
    }
    return true;
  }

  // ---- What the view shows
  void render() {
    // A render can be asked for before the view is built, after teardown or once the client is
    // disposed; in these cases there is nothing to update.
    if (!open_ || view_ == nullptr || client_.disposed()) return;
    const QuatrimaState& state = client_.state();
    const AudioSettings& s = draft_.settings;
    // The lists come from the live state but the selected id from the draft, so a device refresh
    // does not overwrite an unsaved choice.
    DevicesPageValues devices{deviceChoices(state.audioInputs().toVector(), s.inputDeviceId),
                              deviceChoices(state.audioOutputs().toVector(), s.outputDeviceId), s.noiseEngine};
    if (devicesShown_.changed(devices)) view_->devices().update(devices);
    // Moving the listening changes the values of two fields, the one that gained it and the one
    // that lost it, so both are redrawn even if they sit on different pages.
    const auto shortcut = [this](std::string_view field, const std::string& value) {
      return ShortcutShown{capture_.listens(field), shortcutDisplayName(value)};
    };
    VoicePageValues voice{s.micVolume,
                          s.voiceMode,
                          shortcut(kPttField, s.pttKey),
                          shortcut(kMuteField, s.muteKey),
                          shortcut(kDeafenField, s.deafenKey),
                          s.autoNormalize,
                          calibrationStatus_};
    if (voiceShown_.changed(voice)) view_->voice().update(voice);
    AppPageValues app;
    app.startOnBoot = s.startOnBoot;
    app.windowKey = shortcut(kWindowField, s.windowToggleKey);
    // Empty until the folder has been read or picked.
    app.downloadFolder = downloadDirectory_.value_or("");
    app.signedIn = state.user().has_value();
    app.musicControls = s.musicControlsEnabled;
    app.desktopNotifications = s.desktopNotifications;
    app.appSounds = s.appSounds;
    app.overlayEnabled = s.overlayEnabled;
    app.overlayScale = s.overlayScale;
    app.remoteGameControl = s.remoteGameControlEnabled;
    app.invisible = s.invisible;
    app.showLastSeen = s.showLastSeen;
    app.voiceHealth = s.voiceHealthEnabled;
    app.checkingUpdates = checkingUpdates_;
    app.patchId = patches_.patchId();
    if (appShown_.changed(app)) view_->app().update(app);
    renderMicTest();
  }

  void renderMicTest() {
    // Level ticks call this without going through render, so it repeats the same checks.
    if (!open_ || view_ == nullptr || client_.disposed()) return;
    const MicTestValues test{client_.state().micTestActive(), client_.state().micLevel()};
    if (micShown_.changed(test)) view_->devices().showMicTest(test);
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  SettingsEntryPoints entries_;
  update::RuntimePatchService& patches_;
  std::shared_ptr<ui::DialogRoute<bool>> route_;
  // Borrowed: the widget tree owns the view, and the view's keepAlive in turn holds this dialog.
  SettingsDialogView* view_ = nullptr;

  SettingsDraft draft_;
  double openingOverlayScale_ = 1.0;
  ShortcutCapture capture_;
  std::optional<std::string> downloadDirectory_;
  bool downloadDirectoryChanged_ = false;
  bool checkingUpdates_ = false;
  bool saving_ = false;
  bool saved_ = false;
  // Turns false once, in teardown, and never back; late events and answers check it before they
  // touch the view.
  bool open_ = true;
  std::string calibrationStatus_ = text::kCalibrationIdle;
  std::map<std::string, bool> expanded_;

  // What each part of the view was last given, kept apart so that a change on one page leaves the
  // others alone.
  ShownValue<DevicesPageValues> devicesShown_;
  ShownValue<VoicePageValues> voiceShown_;
  ShownValue<AppPageValues> appShown_;
  ShownValue<MicTestValues> micShown_;
  qtk::Subscription inputSubscription_;
  qtk::Subscription stateSubscription_;
  qtk::Subscription levelSubscription_;
  qtk::Subscription patchSubscription_;
  std::unique_ptr<ui::WindowKeyReader> keys_;
};

}  // namespace

qtk::Future<void> openSettingsDialog(Gtk::Overlay& host, QuatrimaClient& client) {
  // Fills in the default entry points; the other overload takes the caller's own.
  return openSettingsDialog(host, client, defaultSettingsEntryPoints());
}

qtk::Future<void> openSettingsDialog(Gtk::Overlay& host, QuatrimaClient& client, SettingsEntryPoints entries) {
  auto dialog = std::make_shared<SettingsDialog>(host, client, std::move(entries));
  const qtk::Future<std::optional<bool>> closed =
      ui::showQuatrimaDialog<bool>(host, [dialog](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        SettingsDialogView* view = dialog->build(std::move(route));
        // The binding lives exactly as long as the dialog's widgets.
        view->keepAlive = dialog;
        return view;
      });
  dialog->start();
  // This coroutine keeps only a weak pointer across the wait, leaving the dialog's life to the
  // view's keepAlive. If the dialog has gone with its widgets, the destructor has already run
  // teardown and lock finds nothing.
  std::weak_ptr<SettingsDialog> weak = dialog;
  dialog.reset();
  co_await closed;
  if (auto open = weak.lock()) open->teardown();
}

}  // namespace quatrima
