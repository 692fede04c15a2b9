/*
 * Turns a title and body into a notify-send command line and launches it without waiting. The body
 * is trimmed, cut and then escaped; a blank one stops the launch. A shared counter limits
 * simultaneous runs, and a notification over the limit is dropped, not queued.
 */
#include "app/services/desktop_notifications/desktop_notifier.h"

#include "app/models/text_units.h"

namespace quatrima {

std::string escapeNotificationMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string cutNotificationBody(std::string_view body) {
  // 240 units pass unchanged, while 241 become 237 plus three dots, again 240 at most.
  if (utf16Length(body) <= kNotificationBodyLimit) return std::string(body);
  return std::string(utf16Prefix(body, kNotificationBodyCut)) + "...";
}

// Cutting comes before escaping, so an entity such as "&amp;" is never split and the limit counts
// the characters the reader sees.
std::optional<std::vector<std::string>> notifySendArguments(std::string_view title, std::string_view body,
                                                            const std::filesystem::path& iconPath) {
  const std::string_view trimmed = trimWhitespace(body);
  if (trimmed.empty()) return std::nullopt;
  return std::vector<std::string>{
      "notify-send",
      "--app-name=QUATRIMA",
      "--icon=" + iconPath.string(),
      "--",
      std::string(title),
      escapeNotificationMarkup(cutNotificationBody(trimmed)),
  };
}

DesktopNotifier::DesktopNotifier(platform::ProcessLauncher& launcher, std::filesystem::path iconPath)
    : launcher_(launcher), iconPath_(std::move(iconPath)) {}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::show(std::string_view title, std::string_view body) {
  if (*running_ >= kMaxRunningAtOnce) return false;
  auto arguments = notifySendArguments(title, body, iconPath_);
  if (!arguments) return false;
  // Counted before the launch, so a run that ends at once cannot take the unsigned counter below
  // zero.
  ++*running_;
  // The run keeps itself alive until the program ends; nobody waits for its outcome.
  launcher_.run(std::move(*arguments), {.timeLimit = kNotifySendTimeLimit})
      .then([running = running_](const qtk::Future<platform::ProcessResult>&) { --*running; });
  return true;
}

}  // namespace quatrima
