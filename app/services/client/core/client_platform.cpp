#include "app/services/client/core/client_platform.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <glib.h>

#include "app/build_config.h"
#include "app/models/text_units.h"
#include "app/platform/kernel_random.h"

namespace quatrima {
namespace {

constexpr std::string_view kDeviceIdAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kDeviceIdLength = 16;
constexpr std::size_t kDeviceTagLength = 8;

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string currentClientPlatform() { return build_config::kPlatform; }

std::string currentAppVersion() { return build_config::kAppVersion; }

std::string deviceHostName() {
  // An empty variable still counts as set: only a missing one falls through to the next.
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    if (std::getenv(name) != nullptr) return trimmed(environmentValue(name));
  }
  return "Bilinmeyen cihaz";
}

std::string describeDevice(std::string_view hostName, std::string_view deviceId) {
  std::string text = "Linux • ";
  text += hostName;
  if (!deviceId.empty()) {
    // Characters, not bytes: a cut inside a multi-byte letter would leave text that cannot be
    // sent, and with it every "resume" and sign-in of this installation.
    std::string tag(utf16Prefix(deviceId, kDeviceTagLength));
    for (char& c : tag) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    text += " • " + tag;
  }
  text += " • QUATRIMA " + currentAppVersion();
  return text;
}

std::string newDeviceId() {
  unsigned char random[kDeviceIdLength];
  platform::fillWithKernelRandom(random);
  std::string id;
  id.reserve(kDeviceIdLength);
  // 32 letters divide 256 evenly, so the low five bits pick each letter uniformly.
  for (unsigned char byte : random) id += kDeviceIdAlphabet[byte & 0x1F];
  return id;
}

std::string resolveServerUrl(std::string_view configured) {
  if (!configured.empty()) return std::string(configured);
  const std::string fromEnvironment = trimmed(environmentValue("QUATRIMA_SERVER_URL"));
  if (!fromEnvironment.empty()) return fromEnvironment;
  return build_config::kServerUrl;
}

std::string httpOriginOf(std::string_view serverUrl) {
  const std::string url(serverUrl);
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  std::string origin = (scheme != nullptr && g_ascii_strcasecmp(scheme, "ws") == 0) ? "http://" : "https://";
  const std::string hostText = host != nullptr ? host : "";
  // An IPv6 literal keeps its brackets in an origin.
  origin += hostText.find(':') != std::string::npos ? "[" + hostText + "]" : hostText;
  if (port > 0) origin += ":" + std::to_string(port);
  g_uri_unref(uri);
  return origin;
}

std::filesystem::path bundledAssetPath(std::string_view relativePath) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = error ? std::filesystem::current_path() : program.parent_path();
  return folder / "assets" / std::filesystem::path(relativePath);
}

}  // namespace quatrima
