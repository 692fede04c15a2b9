/*
 * Passes a text to GLib's logger as a warning.
 */
#include "app/platform/app_log.h"

#include <glib.h>

#include <string>

namespace quatrima {

void logWarning(std::string_view text) {
  // A view need not be null-terminated, but "%s" requires it.
  const std::string line(text);
  g_log(kAppLogDomain, G_LOG_LEVEL_WARNING, "%s", line.c_str());
}

}  // namespace quatrima
