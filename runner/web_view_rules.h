// What the runner's web views accept, without GTK: which addresses a file preview may show,
// where a view may go, and the rectangle the app asks for. Kept apart so they test as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/codec/encodable_value.h"

namespace web_view_rules {

// A web origin, compared exactly: lower-case scheme, the host as parsed, the effective port.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an address parsed strictly; none for an address that does not parse, has no
// host or user information, or is neither http nor https.
std::optional<Origin> originOf(const std::string& address);

// The web origin that serves a WebSocket endpoint's files: wss gives https, ws gives http.
std::optional<Origin> webOriginOfServer(const std::string& serverUrl);

// A stored file's view address on one of the server's origins: "/chat-files/<uuid>/view" and a
// query that is only the ticket (8 to 8192 bytes, "ticket=" first, no "&").
bool previewAddressAllowed(const std::string& address, const std::vector<Origin>& origins);

// What a preview view does with a navigation it did not start itself: a user's click on an
// http or https link goes to the desktop's browser; everything else stays refused.
enum class OutsideNavigation { refuse, openOnDesktop };
OutsideNavigation outsideNavigation(const std::string& address, bool clickedByUser);

struct Bounds {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  bool visible = false;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The arguments of "bounds": floating-point x, y, width, height, each finite and within 0 to
// 32768, and a boolean "visible"; none when any is missing or out of range. Values are truncated
// toward zero, width and height raised to at least 1.
std::optional<Bounds> readBounds(const qtk::EncodableValue& arguments);

}  // namespace web_view_rules
