// The ICE server list as the server sends it, turned into what the engine's ICE agent takes:
// one STUN server ("stun://host:port") and any number of TURN servers
// ("turn://user:password@host:port", "turns://..." for TLS), user and password percent-escaped
// so that a ':' or '@' in them cannot change the address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima::media {

struct IceServerPlan {
  std::optional<std::string> stunServer;  // the first STUN address; the agent takes one
  std::vector<std::string> turnServers;
  // Addresses left out (unreadable, a second STUN server, TURN without credentials), for
  // diagnostics; they never hold credentials.
  std::vector<std::string> skipped;
};

// Reads entries {"urls": text or list of texts ("url" in old servers), "username",
// "credential"}; anything else in the list is skipped.
IceServerPlan planIceServers(const nlohmann::json& iceServers);

// A TURN address with its password masked, for logs.
std::string redactedIceUri(const std::string& uri);

// Percent-escapes everything but the URI's unreserved characters (RFC 3986).
std::string percentEscape(const std::string& text);

}  // namespace quatrima::media
