// What the client says about the machine it runs on, and where it finds the service.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quatrima {

// The platform name sent as "platform": "linux".
std::string currentClientPlatform();

// The app version sent as "appVersion" and shown in diagnostics: "5.0.83".
std::string currentAppVersion();

// The machine's name for the device description: $COMPUTERNAME, else $HOSTNAME, else
// "Bilinmeyen cihaz"; surrounding white space removed.
std::string deviceHostName();

// The one-line device description sent as "deviceInfo", e.g.
// "Linux • workstation • K7M2P9QX • QUATRIMA 5.0.83"; the device tag (the first 8 characters
// of the device id, upper-cased) is left out when there is no device id.
std::string describeDevice(std::string_view hostName, std::string_view deviceId);

// A new device id: 16 characters drawn with the secure generator from
// "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" (no I, O, 0 or 1, which people misread).
std::string newDeviceId();

// The WebSocket endpoint: `configured` when not empty, else $QUATRIMA_SERVER_URL when set and
// not blank (development builds pointed at another server), else the built-in endpoint.
std::string resolveServerUrl(std::string_view configured);

// The HTTP origin of a WebSocket endpoint: "ws" becomes "http", anything else "https"; the
// same host, the port only when the endpoint names one; no path, no trailing slash. Empty when
// the endpoint cannot be parsed.
std::string httpOriginOf(std::string_view serverUrl);

// A file shipped in the program's assets folder (beside the executable, in "assets/").
std::filesystem::path bundledAssetPath(std::string_view relativePath);

}  // namespace quatrima
