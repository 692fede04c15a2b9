// The shell's two update flows: the optional-update prompt after the splash, and the
// required-update screen's package search and installation, with the screen's texts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/update/app_update_info.h"
#include "app/services/update/required_update_search.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

namespace update_prompt_text {
inline constexpr const char* kStarted = "Güncelleme başlatıldı.";
inline constexpr const char* kFailedPrefix = "Güncelleme tamamlanamadı: ";
inline constexpr const char* kNoNotes = "Yeni sürüm indirilmeye hazır.";
inline constexpr const char* kLater = "Daha Sonra";
inline constexpr const char* kInstall = "İndir ve Güncelle";
inline constexpr const char* kInstallerStarted =
    "Güncelleme kurucusu başlatıldı. Kurulum tamamlandıktan sonra QUATRIMA\u2019i yeniden açın.";
// "QUATRIMA " + version + " hazır"
std::string promptTitle(const std::string& version);
}  // namespace update_prompt_text

inline constexpr std::chrono::milliseconds kUpdateStartedSnackTime{4000};

struct OptionalUpdateHooks {
  std::function<bool()> forceUpdateRequired;
  // The dialog; true for "İndir ve Güncelle", false (or nothing) otherwise.
  std::function<qtk::Future<bool>(const update::AppUpdateInfo&)> ask;
  // Hands the package to the installer; fails with the reason.
  std::function<qtk::Future<void>(const update::AppUpdateInfo&)> install;
  std::function<void(const std::string& text, std::chrono::milliseconds shownFor)> showSnack;
};

// Asked once per normal start; a second call while the dialog is open does nothing.
class OptionalUpdatePrompt {
 public:
  explicit OptionalUpdatePrompt(OptionalUpdateHooks hooks);
  ~OptionalUpdatePrompt();
  OptionalUpdatePrompt(const OptionalUpdatePrompt&) = delete;
  OptionalUpdatePrompt& operator=(const OptionalUpdatePrompt&) = delete;

  qtk::Future<void> prompt(update::AppUpdateInfo update);
  bool open() const { return *open_; }
  void unmount() { *mounted_ = false; }

 private:
  static qtk::Future<void> run(OptionalUpdateHooks* hooks, std::shared_ptr<bool> mounted, std::shared_ptr<bool> open,
                               update::AppUpdateInfo update);
  OptionalUpdateHooks hooks_;
  std::shared_ptr<bool> mounted_ = std::make_shared<bool>(true);
  std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};

// Loop thread only. Notifies whenever what the screen shows changed.
class RequiredUpdateFlow : public qtk::ChangeNotifier {
 public:
  using Installer = std::function<qtk::Future<void>(const update::AppUpdateInfo&)>;
  RequiredUpdateFlow(std::shared_ptr<update::RequiredUpdateSearch> search, Installer install);
  ~RequiredUpdateFlow() override;

  // A client notification while an update is forced.
  void onForcedUpdateNotification();
  // The retry button.
  qtk::Future<void> retry();
  // The install button.
  qtk::Future<void> install();

  bool loading() const { return search_->loading(); }
  bool installing() const { return installing_; }
  const std::optional<update::AppUpdateInfo>& update() const { return search_->update(); }
  const std::string& message() const { return message_; }

 private:
  static qtk::Future<void> runInstall(RequiredUpdateFlow* self, std::shared_ptr<bool> alive, update::AppUpdateInfo info);

  std::shared_ptr<update::RequiredUpdateSearch> search_;
  Installer install_;
  qtk::Subscription searchListener_;
  bool installing_ = false;
  std::string message_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the required-update card shows, from the flow and the server's policy.
struct RequiredUpdateCard {
  enum class Action { None, Retry, Install };
  std::string title = "Zorunlu Güncelleme";
  std::string versionLine;
  // The server's message (under the version line), may be empty.
  std::string serverMessage;
  // The flow's message in the red box, may be empty.
  std::string flowMessage;
  bool progress = false;
  std::string buttonLabel;
  // "view-refresh-symbolic" or "folder-download-symbolic".
  std::string buttonIcon;
  Action action = Action::None;
  std::string footer = "Güncelleme tamamlanmadan giriş yapılamaz.";
};

struct RequiredUpdateFacts {
  std::string minimumVersion;
  std::string latestVersion;
  std::string serverMessage;
  bool hasUpdate = false;
  bool loading = false;
  bool installing = false;
  std::string flowMessage;
  bool operator==(const RequiredUpdateFacts&) const = default;
};

RequiredUpdateCard requiredUpdateCard(const RequiredUpdateFacts& facts);

}  // namespace quatrima
