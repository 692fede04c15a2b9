#include "app/services/media/ice_servers.h"

#include <string_view>

namespace quatrima::media {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::vector<std::string> urlsOf(const nlohmann::json& entry) {
  std::vector<std::string> urls;
  const auto collect = [&urls](const nlohmann::json& value) {
    if (value.is_string()) {
      urls.push_back(value.get<std::string>());
    } else if (value.is_array()) {
      for (const auto& item : value) {
        if (item.is_string()) urls.push_back(item.get<std::string>());
      }
    }
  };
  if (const auto it = entry.find("urls"); it != entry.end()) {
    collect(*it);
  } else if (const auto old = entry.find("url"); old != entry.end()) {
    collect(*old);
  }
  return urls;
}

std::string textOf(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "host:port?query" after the scheme: the host (an IPv6 address keeps its brackets) and the
// port, 3478 (5349 for TLS) when none is given. Empty when the address is unreadable.
std::string hostAndPort(std::string_view rest, bool tls) {
  std::string_view query;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark);
    rest = rest.substr(0, mark);
  }
  if (rest.starts_with("//")) rest.remove_prefix(2);
  if (rest.empty() || rest.find('@') != std::string_view::npos || rest.find('/') != std::string_view::npos) return {};
  std::string_view host = rest;
  std::string_view port;
  if (rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return {};
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {};
      port = after.substr(1);
    }
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return {};
  }
  if (host.empty() || host == "[]") return {};
  for (const char c : port) {
    if (c < '0' || c > '9') return {};
  }
  if (port.size() > 5) return {};
  std::string text(host);
  text += ':';
  text += port.empty() ? (tls ? "5349" : "3478") : std::string(port);
  // Only the transport choice is meaningful to the agent; other parameters are dropped.
  if (query == "?transport=udp" || query == "?transport=tcp") text += query;
  return text;
}

}  // namespace

std::string percentEscape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char raw : text) {
    const auto c = static_cast<unsigned char>(raw);
    if (unreserved(c)) {
      escaped += raw;
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

IceServerPlan planIceServers(const nlohmann::json& iceServers) {
  IceServerPlan plan;
  if (!iceServers.is_array()) return plan;
  for (const auto& entry : iceServers) {
    if (!entry.is_object()) continue;
    const std::string username = textOf(entry, "username");
    const std::string credential = textOf(entry, "credential");
    for (const std::string& url : urlsOf(entry)) {
      const auto colon = url.find(':');
      const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
      const std::string_view rest = colon == std::string::npos ? std::string_view() : std::string_view(url).substr(colon + 1);
      if (scheme == "stun" || scheme == "stuns") {
        std::string address = hostAndPort(rest, scheme == "stuns");
        if (const auto query = address.find('?'); query != std::string::npos) address.resize(query);
        if (address.empty() || plan.stunServer) {
          plan.skipped.push_back(url);
        } else {
          plan.stunServer = "stun://" + address;
        }
      } else if (scheme == "turn" || scheme == "turns") {
        const std::string address = hostAndPort(rest, scheme == "turns");
        if (address.empty() || username.empty() || credential.empty()) {
          plan.skipped.push_back(url);
        } else {
          plan.turnServers.push_back(scheme + "://" + percentEscape(username) + ":" + percentEscape(credential) + "@" +
                                     address);
        }
      } else {
        plan.skipped.push_back(url);
      }
    }
  }
  return plan;
}

std::string redactedIceUri(const std::string& uri) {
  const auto at = uri.rfind('@');
  const auto scheme = uri.find("://");
  if (at == std::string::npos || scheme == std::string::npos || at < scheme) return uri;
  const auto colon = uri.find(':', scheme + 3);
  const std::size_t userEnd = colon != std::string::npos && colon < at ? colon : at;
  return uri.substr(0, userEnd) + ":***" + uri.substr(at);
}

}  // namespace quatrima::media
