// The runtime's one way to report what it cannot hand to anyone else: a GLib warning in the
// "qtk" log domain (printed to the console by GLib's default handler).
#pragma once

#include <string_view>

namespace qtk {

inline constexpr const char* kLogDomain = "qtk";

void logWarning(std::string_view text);

}  // namespace qtk
