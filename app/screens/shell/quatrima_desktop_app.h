// The root view and window shell of the process. It creates and owns the one client, serves
// the single-instance hand-overs, sets up the tray icon and its menu, turns a window close into
// hiding, shows, hides and toggles the window, turns the splash window into the main window when
// the app shell asks, and at the end disposes everything in order. Its only screen is the app
// shell.
#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/single_instance.h"
#include "toolkit/async/future.h"
#include "toolkit/async/subscription.h"

namespace qtk {
class BinaryMessenger;
}

namespace quatrima {

class AppShell;
class QuatrimaClient;
namespace platform {
class TrayController;
class WindowController;
}  // namespace platform

struct DesktopAppLaunch {
  bool startTray = false;
  std::vector<std::string> launchArguments;
};

class QuatrimaDesktopApp : public Gtk::Box {
 public:
  QuatrimaDesktopApp(DesktopAppLaunch launch, qtk::BinaryMessenger& messenger,
                     std::shared_ptr<platform::WindowController> window,
                     std::unique_ptr<platform::SingleInstanceServer> singleInstance);
  ~QuatrimaDesktopApp() override;

  QuatrimaClient& client() { return *client_; }

 private:
  qtk::Future<void> initDesktopShell();
  void onHandOver(const platform::HandOver& handOver);
  void onWindowEvent(const std::string& eventName);
  void onTrayItem(const std::string& key);

  qtk::Future<void> ensureClientConnected();
  qtk::Future<void> openMainWindowAfterSplash();
  qtk::Future<void> restoreMainWindowFrame();
  qtk::Future<void> showWindow();
  qtk::Future<void> hideWindow();
  void setWindowShownForMedia(bool shown);
  qtk::Future<void> toggleMainWindow();
  qtk::Future<void> refreshTrayMenu();
  qtk::Future<void> exitApp();
  void dispose();

  DesktopAppLaunch launch_;
  qtk::BinaryMessenger& messenger_;
  std::shared_ptr<platform::WindowController> window_;
  std::unique_ptr<platform::TrayController> tray_;
  std::unique_ptr<platform::SingleInstanceServer> singleInstance_;
  // Shared with the shell, which is destroyed after this view's own members.
  std::shared_ptr<QuatrimaClient> client_;
  AppShell* shell_ = nullptr;
  // Tells coroutines still waiting on the loop that this view is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<qtk::Future<void>> connecting_;
  qtk::Subscription windowToggleSubscription_;
  bool overlayShown_ = false;
  bool exiting_ = false;
  bool connectStarted_ = false;
  bool mainWindowOpened_ = false;
  bool disposed_ = false;
};

}  // namespace quatrima
