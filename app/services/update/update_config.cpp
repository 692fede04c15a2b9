/*
 * Fills in the configuration defaults and splits webHost into host and port. resolved changes a
 * copy, and applying it again keeps what the first call filled in.
 */
#include "app/services/update/update_config.h"

#include <cstdlib>

#include "app/build_config.h"
#include "app/models/ascii_case.h"
#include "app/platform/process_launcher.h"

namespace quatrima::update {

UpdateConfig UpdateConfig::resolved() const {
  UpdateConfig config = *this;
  if (config.webHost.empty()) config.webHost = build_config::kWebHost;
  if (config.publicKey.empty()) config.publicKey = build_config::kUpdatePublicKey;
  // An unset HOME becomes a present but empty home, which downloadAndOpenLinuxDeb refuses.
  if (!config.home) {
    const char* home = std::getenv("HOME");
    config.home = home != nullptr ? home : "";
  }
  if (!config.launcher) config.launcher = std::make_shared<platform::SubprocessLauncher>();
  return config;
}

std::string UpdateConfig::hostName() const {
  // The last colon separates the port: "Host:8443" gives "host" here and 8443 in port().
  const std::size_t colon = webHost.rfind(':');
  return asciiLower(colon == std::string::npos ? webHost : webHost.substr(0, colon));
}

std::optional<int> UpdateConfig::port() const {
  const std::size_t colon = webHost.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::atoi(webHost.c_str() + colon + 1);
}

std::string UpdateConfig::addressOf(const std::string& path) const { return "https://" + webHost + path; }

}  // namespace quatrima::update
