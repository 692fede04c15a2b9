// How the app reads its command line: links that open something, and the start to the tray.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quatrima {

inline constexpr const char* kStartupTrayArgument = "--startup-tray";

// A profile link, a "quatrima://" link, or an https join link ("/join/") of one of the
// service's two web hosts.
bool isLinkArgument(std::string_view argument);

// "--startup-tray" is given and no argument is a link: a link always opens the window.
bool isTrayStart(const std::vector<std::string>& arguments);

}  // namespace quatrima
