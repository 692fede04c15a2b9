/*
 * Builds a column of folding sections and keeps its rows in step with a snapshot of values.
 * Presses and switch turns leave through the callbacks in `actions_`, and new state comes back
 * through `update`, which writes it into the widgets. The slider signals a change even when
 * `update` moves it, so `setting_` marks that time and its handler stays quiet. Which sections are
 * open lives in a map owned by the caller, which `addCategory` reads when it builds a section and
 * writes when one is folded.
 */
#include "app/screens/settings/views/app_page.h"

#include <cmath>
#include <stdexcept>

#include "app/screens/settings/logic/app_page_rules.h"
#include "app/screens/settings/logic/audio_page_rules.h"
#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {
// The row callbacks capture `this` and look up `actions_` when the user acts. They call the entry
// without testing it, so an entry left empty throws std::bad_function_call on that press. The rows
// that `update` or an accessor needs later are members; the others are created managed and belong
// to their section.
AppPage::AppPage(AppPageActions actions, std::map<std::string, bool>& expanded)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), actions_(std::move(actions)), expanded_(expanded),
      startOnBoot_("Başlangıçta çalıştır",
                   "Linux açıldığında QUATRIMA sadece sistem tepsisinde başlar; pencere açılmaz.",
                   [this](bool on) { actions_.setStartOnBoot(on); }),
      windowKey_("view-restore-symbolic", text::kWindowKey, [this] { actions_.tapWindowKey(); }),
      downloadFolder_("İndirme klasörü", "", "Değiştir", [this] { actions_.chooseDownloadFolder(); }),
      notifications_("Bildirimler", "Mesaj, arama, kanal ve kişi bildirimlerini yönet.", "Aç",
                     [this] { actions_.openNotificationSettings(); }),
      desktopNotifications_("Masaüstü bildirimleri",
                            "Mesaj, arkadaş isteği ve çağrıları Linux bildirim merkezinde gösterir.",
                            [this](bool on) { actions_.setDesktopNotifications(on); }),
      appSounds_("Uygulama içi sesler", "Mesaj, kanala katılma ve kanaldan ayrılma seslerini açıp kapatır.",
                 [this](bool on) { actions_.setAppSounds(on); }),
      musicControls_("Müzik kontrol çubuğu",
                     "YouTube Music açıkken ana sayfa ve oda ekranındaki küçük oynatma kontrollerini gösterir.",
                     [this](bool on) { actions_.setMusicControls(on); }),
      overlayEnabled_("Overlay", "Konuşan kişileri oyun üzerinde gösterir.",
                      [this](bool on) { actions_.setOverlayEnabled(on); }),
      remoteGame_("Mobil oyun kontrolüne izin ver",
                  "Kapalıyken telefonunuz dahil hiçbir cihaz bu bilgisayarda Hareket özelliğini başlatamaz. Mobil "
                  "kontrol için aynı hesaptaki masaüstü istemcisinin açık ve çevrimiçi olması gerekir.",
                  [this](bool on) { actions_.setRemoteGameControl(on); }),
      invisible_("Çevrimdışı görün", "Kaydedince sunucuya offline görünme durumu gönderilir.",
                 [this](bool on) { actions_.setInvisible(on); }),
      showLastSeen_("Son çevrimiçi bilgimi paylaş",
                    "Kapatırsanız son çevrimiçi zamanınız gizlenir; karşılığında siz de başkalarının son çevrimiçi "
                    "bilgisini göremezsiniz.",
                    [this](bool on) { actions_.turnShowLastSeen(on); }),
      updates_("Güncellemeleri Denetle", "Linux .deb paketini indirir ve sistem paket yükleyicisinde açar.", "Denetle",
               [this] { actions_.checkForUpdates(); }),
      voiceHealth_("Ses Sağlığı ayrıntıları",
                   "Gecikme, jitter, paket kaybı, bitrate ve kurtarılan ses örneklerini ses ekranında gösterir. "
                   "Varsayılan olarak kapalıdır.",
                   [this](bool on) { actions_.setVoiceHealth(on); }) {
  pack_start(list_, false, false);

  Gtk::Box& general = addCategory("general");
  general.pack_start(startOnBoot_, false, false);
  // With an empty button text and a null action this row serves as text alone: it explains the
  // shortcut field packed right below it.
  general.pack_start(*Gtk::make_managed<ActionRow>(
                         "Uygulamayı Göster/Gizle",
                         "Oyun açıkken QUATRIMA penceresini ekrana getirir veya sistem tepsisine gizler.", "", nullptr),
                     false, false);
  general.pack_start(windowKey_, false, false);
  general.pack_start(downloadFolder_, false, false);
  general.pack_start(*Gtk::make_managed<ActionRow>(
                         "Sistem Tepsisi",
                         "Tray ikonu aktif. Konuşurken yeşil nokta için seviye ölçer entegrasyonu sıradaki masaüstü işi.",
                         "", nullptr),
                     false, false);

  Gtk::Box& appearance = addCategory("appearance");
  appearance.pack_start(musicControls_, false, false);

  Gtk::Box& notifications = addCategory("notifications");
  notifications.pack_start(notifications_, false, false);
  notifications.pack_start(desktopNotifications_, false, false);
  notifications.pack_start(appSounds_, false, false);

  Gtk::Box& gaming = addCategory("gaming");
  gaming.pack_start(overlayEnabled_, false, false);
  auto* sizeRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  sizeRow->pack_start(*makeLabel("Overlay boyutu", {"q-settings-heading"}), false, false);
  overlayValue_.get_style_context()->add_class("q-settings-cyan");
  sizeRow->pack_end(overlayValue_, false, false);
  gaming.pack_start(*sizeRow, false, false);
  // The scale runs from 0.7 to 1.5 in steps of 0.1, which gives nine positions, shown as 70 to 150
  // percent.
  overlay_.set_range(0.7, 1.5);
  overlay_.set_increments(0.1, 0.1);
  overlay_.set_digits(1);
  // The text beside the slider converts the raw position with `overlaySliderScale` before it is
  // multiplied by 100, while `moveOverlayScale` below receives the raw position. Whoever handles
  // that action has to do its own conversion.
  overlay_.signal_format_value().connect(
      [](double value) { return Glib::ustring(percentText(overlaySliderScale(value) * 100)); });
  overlay_.signal_value_changed().connect([this] {
    // Without this test, a value written by `update` would be reported back as if the user had
    // moved the slider.
    if (!setting_) actions_.moveOverlayScale(overlay_.get_value());
  });
  gaming.pack_start(overlay_, false, false);
  gaming.pack_start(remoteGame_, false, false);

  Gtk::Box& privacy = addCategory("privacy");
  privacy.pack_start(*Gtk::make_managed<ActionRow>(
                         "Hesap Güvenliği",
                         "Açık cihazları, yönetici uyarılarını ve iletişim kısıtlamalarını görüntüleyin.", "Aç",
                         [this] { actions_.openAccountSecurity(); }),
                     false, false);
  privacy.pack_start(invisible_, false, false);
  privacy.pack_start(showLastSeen_, false, false);
  lastSeenWarning_.get_style_context()->add_class("q-settings-warning");
  auto* warningIcon = Gtk::make_managed<Gtk::Image>();
  warningIcon->set_from_icon_name("dialog-warning-symbolic", Gtk::ICON_SIZE_BUTTON);
  lastSeenWarning_.pack_start(*warningIcon, false, false);
  lastSeenWarning_.pack_start(
      *makeLabel("Son çevrimiçi paylaşımı kapalı olduğu için diğer kullanıcıların son çevrimiçi bilgisini de "
                 "göremezsiniz.",
                 {}, true),
      true, true);
  // Keeps the `show_all` at the end of the constructor from revealing the warning, so it stays
  // hidden until `update` finds sharing turned off.
  lastSeenWarning_.set_no_show_all(true);
  // `show_all` skips this box together with its children, so the icon and the text are shown one
  // by one here. Otherwise making the box visible later would show it empty.
  lastSeenWarning_.foreach([](Gtk::Widget& child) { child.show(); });
  privacy.pack_start(lastSeenWarning_, false, false);
  auto* notice = Gtk::make_managed<ActionRow>("KVKK Aydınlatma Metni", "Hangi verilerin neden ve ne kadar süre işlendiği",
                                              "›", [this] { actions_.openPrivacyNotice(); });
  notice->button().set_relief(Gtk::RELIEF_NONE);
  privacy.pack_start(*notice, false, false);
  auto* deletion = Gtk::make_managed<ActionRow>("Hesabı sil", "Hesabın kapanır; verilerin 7 gün sonra kalıcı silinir.",
                                                "Sil", [this] { actions_.deleteAccount(); });
  deletion->button().get_style_context()->add_class("q-settings-danger");
  privacy.pack_start(*deletion, false, false);

  Gtk::Box& support = addCategory("support");
  updateSpinner_.set_size_request(18, 18);
  support.pack_start(updates_, false, false);
  support.pack_start(voiceHealth_, false, false);
  support.pack_start(*Gtk::make_managed<ActionRow>(
                         "Gerçek Kullanım Testi",
                         "Mikrofonu, bağlantıyı, P2P/TURN rotasını, global tuşları ve tanılama kayıtlarını test edin.",
                         "Test Et", [this] { actions_.openDiagnostics(); }),
                     false, false);
  support.pack_start(*Gtk::make_managed<ActionRow>("Başlangıç Rehberi",
                                                   "Odaları, ses ayarlarını ve paylaşım araçlarını yeniden tanıyın.", "Aç",
                                                   [this] { actions_.showOnboarding(); }),
                     false, false);
  auto* version = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  version->get_style_context()->add_class("q-settings-box");
  version->pack_start(*makeLabel("QUATRIMA Sürümü", {"q-settings-heading"}), false, false);
  version->pack_end(*makeLabel(kAppVersion, {"q-settings-cyan"}), false, false);
  support.pack_start(*version, false, false);
  auto* patch = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  patch->get_style_context()->add_class("q-settings-box");
  patch->pack_start(patchIcon_, false, false);
  patch->pack_start(*makeLabel("Etkin yama", {"q-settings-heading"}), false, false);
  // A long patch line is cut at its end instead of widening the page; the alignment of 1 keeps a
  // short one at the right edge.
  patchText_.set_ellipsize(Pango::ELLIPSIZE_END);
  patchText_.set_xalign(1);
  patch->pack_end(patchText_, true, true);
  support.pack_start(*patch, false, false);
  // Runs after every section is packed, because it reaches only widgets that are already in the
  // tree. The spinner is not among them, so `update` shows it itself.
  show_all();
}

// Finds the category's icon and texts by id, appends its section to `list_` and returns the box
// for its rows. Sections appear in the order of these calls, not in the order of the table.
Gtk::Box& AppPage::addCategory(const char* id) {
  const std::string key = categoryStorageKey(id);
  for (const AppSettingsCategory& category : kAppSettingsCategories) {
    if (std::string(category.id) != id) continue;
    // The callback keeps its own copy of `key`, since it runs on later folds, long after this call
    // has returned.
    auto* section = Gtk::make_managed<CategorySection>(category.icon, category.title, category.subtitle,
                                                       [this, key](bool open) { expanded_[key] = open; });
    // Looking up a key that is not stored yet inserts it as false, so a category starts folded
    // until the user first opens it.
    section->set_expanded(expanded_[key]);
    categories_[id] = section;
    list_.pack_start(*section, false, false);
    return section->rows();
  }
  // Reached only when the id has no entry in `kAppSettingsCategories`. It is thrown out of the
  // constructor, so a mistyped id shows up the first time the page is built.
  throw std::logic_error("unknown settings category");
}

// Writes a whole snapshot into the widgets and may be called repeatedly: label texts, the slider
// and the update button's content are touched only where they differ from what is shown.
// `setting_` has to stay true until the slider has been written.
void AppPage::update(const AppPageValues& values) {
  setting_ = true;
  startOnBoot_.setActive(values.startOnBoot);
  windowKey_.display(values.windowKey.listening, values.windowKey.text);
  // An empty string means that no folder was chosen; it is passed on as nullopt so that
  // `downloadFolderText` can pick the wording for that case.
  const std::string folder = downloadFolderText(values.downloadFolder.empty() ? std::nullopt
                                                                             : std::optional(values.downloadFolder));
  if (downloadFolder_.subtitle().get_text() != folder) downloadFolder_.subtitle().set_text(folder);
  notifications_.set_visible(values.signedIn);
  desktopNotifications_.setActive(values.desktopNotifications);
  appSounds_.setActive(values.appSounds);
  musicControls_.setActive(values.musicControls);
  overlayEnabled_.setActive(values.overlayEnabled);
  // The scale is a factor, so 1.2 is passed on as 120.
  const std::string scale = percentText(values.overlayScale * 100);
  if (overlayValue_.get_text() != scale) overlayValue_.set_text(scale);
  // Compares with a tolerance because the values are doubles: rounding noise below 1e-9 leaves the
  // slider alone, while a real step of 0.1 moves it.
  if (std::abs(overlay_.get_value() - values.overlayScale) > 1e-9) overlay_.set_value(values.overlayScale);
  remoteGame_.setActive(values.remoteGameControl);
  invisible_.setActive(values.invisible);
  showLastSeen_.setActive(values.showLastSeen);
  lastSeenWarning_.set_visible(!values.showLastSeen);
  // The button's child tells which state is on show, so no extra flag is needed. The content is
  // swapped only when that state and the wanted one disagree: a check has begun while the label is
  // shown, or has ended while the spinner is. Further updates during a check leave the running
  // spinner alone.
  if (values.checkingUpdates != (updates_.button().get_child() == &updateSpinner_)) {
    // The button holds a single child, so the old one must go before the spinner or a new label
    // can take its place.
    updates_.button().remove();
    if (values.checkingUpdates) {
      updates_.button().add(updateSpinner_);
      updateSpinner_.show();
      updateSpinner_.start();
    } else {
      updateSpinner_.stop();
      // Creates a fresh label, since the earlier one was removed when the spinner went in.
      updates_.button().set_label("Denetle");
    }
  }
  // Blocks a second press while a check is still running.
  updates_.button().set_sensitive(!values.checkingUpdates);
  const std::string patch = runtimePatchText(values.patchId);
  if (patchText_.get_text() != patch) patchText_.set_text(patch);
  patchIcon_.set_from_icon_name(values.patchId.empty() ? "dialog-information-symbolic" : "emblem-ok-symbolic",
                                Gtk::ICON_SIZE_BUTTON);
  // Style classes add up, so the opposite colour is taken off before the new one is set. Removing
  // a class that is not there does nothing, which covers the first call.
  if (values.patchId.empty()) {
    patchIcon_.get_style_context()->remove_class("q-settings-green");
    patchIcon_.get_style_context()->add_class("q-settings-grey");
  } else {
    patchIcon_.get_style_context()->remove_class("q-settings-grey");
    patchIcon_.get_style_context()->add_class("q-settings-green");
  }
  // From here on a slider movement counts as the user's again.
  setting_ = false;
}

}  // namespace quatrima::settings
