// Desktop notifications through the desktop's `notify-send`.
//
// Titles and bodies come from other users and from the server, so they are passed as plain
// arguments after "--" (a text starting with "-" stays a text, never an option). The body has its
// markup escaped (notification servers render a small HTML subset in it, so "<b>" would turn
// bold and a crafted link or image would be shown); the title (the summary) is plain text to
// every server, so it goes as it is: escaped, "Tom & Jerry" would show as "Tom &amp; Jerry".
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/process_launcher.h"

namespace quatrima {

// A body longer than this many characters is cut to `kNotificationBodyCut` characters and "...".
inline constexpr std::size_t kNotificationBodyLimit = 240;
inline constexpr std::size_t kNotificationBodyCut = 237;

// notify-send only hands the text to the notification server; one that hangs (no server that
// answers on the bus) is stopped after this long.
inline constexpr std::chrono::seconds kNotifySendTimeLimit{10};

// `text` with &, <, >, " and ' written as entities.
std::string escapeNotificationMarkup(std::string_view text);

// The body as shown: at most 240 characters kept whole, else the first 237 and "...".
// Characters are counted as the service counts them (UTF-16 units), and a cut never splits one.
std::string cutNotificationBody(std::string_view body);

// The arguments of one notification, program name first: the app name, the icon, "--", the
// title as it is and the trimmed, cut and escaped body. Nothing when the body is blank.
std::optional<std::vector<std::string>> notifySendArguments(std::string_view title, std::string_view body,
                                                            const std::filesystem::path& iconPath);

// The logo shown with notifications and in the autostart entry, as a file of the app's assets
// (the client resolves it with `bundledAssetPath`).
inline constexpr std::string_view kQuatrimaLogoAsset = "quatrima_logo.png";

class DesktopNotifier {
 public:
  // notify-send runs at the same time at most, so a burst of messages does not fork a process
  // per message.
  static constexpr std::size_t kMaxRunningAtOnce = 4;

  DesktopNotifier(platform::ProcessLauncher& launcher, std::filesystem::path iconPath);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Starts notify-send and returns at once; its outcome is ignored (a desktop without
  // notify-send or without a notification server simply shows nothing). False when nothing was
  // started because the body is blank or kMaxRunningAtOnce runs are still going. The caller
  // checks the user's desktop-notification switch.
  bool show(std::string_view title, std::string_view body);

 private:
  platform::ProcessLauncher& launcher_;
  std::filesystem::path iconPath_;
  // Shared with the runs, which may end after the notifier is gone.
  std::shared_ptr<std::size_t> running_ = std::make_shared<std::size_t>(0);
};

}  // namespace quatrima
