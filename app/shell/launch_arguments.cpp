/*
 * Tells links from other arguments by case-sensitive prefix tests after the profile link parser
 * has had its turn, and lets a single link overrule the tray switch.
 */
#include "app/shell/launch_arguments.h"

#include <algorithm>

#include "app/models/profile_links.h"

namespace quatrima {
namespace {

// substr cuts its length to what is there, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool isLinkArgument(std::string_view argument) {
  if (parseProfileLink(argument).has_value()) return true;
  if (startsWith(argument, "quatrima://")) return true;
  // The same two hosts as profile links: the service's web host and the endpoint's host.
  const LinkHosts& hosts = defaultLinkHosts();
  for (const std::string& host : {hosts.webHost, hosts.serverHost}) {
    if (host.empty()) continue;
    const std::string prefix = "https://" + host + "/join/";
    if (startsWith(argument, prefix)) return true;
  }
  return false;
}

bool isTrayStart(const std::vector<std::string>& arguments) {
  const bool trayAsked = std::find(arguments.begin(), arguments.end(), kStartupTrayArgument) != arguments.end();
  // The whole list is searched, so a link counts before or after the switch.
  return trayAsked && std::none_of(arguments.begin(), arguments.end(),
                                   [](const std::string& argument) { return isLinkArgument(argument); });
}

}  // namespace quatrima
