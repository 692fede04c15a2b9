/*
 * Hands text to GLib's log as a null-terminated copy, never as the format string.
 */
#include "toolkit/async/log.h"

#include <glib.h>

#include <string>

namespace qtk {

void logWarning(std::string_view text) {
  const std::string line(text);
  g_log(kLogDomain, G_LOG_LEVEL_WARNING, "%s", line.c_str());
}

}  // namespace qtk
