/*
 * Runs the desktop's opener for a tapped chat link and reports a failed run in two places.
 * openLink gets the address from linkTarget, waits for openWithDesktop, and on failure writes a
 * diagnostics record with the address cut down by originOf, then a status text. The launcher and
 * the diagnostics service are held by reference across that wait, so both must stay alive until it
 * ends.
 */
#include "app/ui_logic/link_opener.h"

#include <chrono>

#include <glib.h>

#include "app/services/diagnostics/diagnostics_service.h"
#include "app/ui_logic/linkify.h"

namespace quatrima::ui {
namespace {

// "https://host" of a web target, without path, query or user information.
std::string originOf(const std::string& target) {
  GUri* uri = g_uri_parse(target.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  // GLib's strings belong to uri, so they are copied before the unref; a port is left out too.
  std::string origin = std::string(g_uri_get_scheme(uri)) + "://";
  if (const char* host = g_uri_get_host(uri)) origin += host;
  g_uri_unref(uri);
  return origin;
}

}  // namespace

qtk::Future<platform::ProcessResult> openWithDesktop(std::string uri, platform::ProcessLauncher& launcher) {
  platform::ProcessOptions options;
  options.timeLimit = std::chrono::seconds(20);
  return launcher.run({"gio", "open", std::move(uri)}, options);
}

qtk::Future<void> openLink(std::string link, platform::ProcessLauncher& launcher, DiagnosticsService& diagnostics,
                           std::function<void(const std::string&)> showStatus) {
  const std::optional<std::string> target = linkTarget(link);
  if (!target) co_return;
  auto opening = openWithDesktop(*target, launcher);
  const platform::ProcessResult result = co_await opening;
  if (result.succeeded()) co_return;
  nlohmann::json details = {{"origin", originOf(*target)},
                            {"exitStatus", result.exitStatus},
                            {"timedOut", result.timedOut},
                            {"failedToStart", result.failedToStart}};
  diagnostics.record("link", kLinkOpenFailedLog, "warning", std::move(details));
  // An empty function is allowed and skips the message; the log record is written either way.
  if (showStatus) showStatus(kLinkOpenFailedText);
}

}  // namespace quatrima::ui
