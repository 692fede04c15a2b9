// What the runner's web views accept, without GTK or the web engine: which calls name a view,
// which addresses a file preview may show, where a view may go, and the rectangle the app asks
// for. Kept apart so they test as tables, and shared by the runner, which answers the calls that
// need no view itself, and the web views' module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/codec/encodable_value.h"

namespace web_view_rules {

// The channel's answers: every error carries the code kErrorCode.
namespace answers {
inline constexpr const char* kErrorCode = "music_webview";
inline constexpr const char* kBadId = "Geçersiz oynatıcı.";
inline constexpr const char* kClosed = "Oynatıcı kapalı.";
inline constexpr const char* kBadSource = "Geçersiz müzik kaynağı.";
inline constexpr const char* kBadArea = "Geçersiz tarayıcı alanı.";
inline constexpr const char* kNotControllable = "Yalnız seçili müzik sayfası denetlenebilir.";
inline constexpr const char* kBadAddress = "Geçersiz müzik adresi.";
// The web views' module could not be loaded (missing or broken installation).
inline constexpr const char* kNoWebViews = "Web görünümü bu kurulumda açılamıyor.";
}  // namespace answers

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

// The view a call names: its arguments are a map holding "id", an integer above 0.
std::optional<std::int64_t> viewIdOf(const qtk::EncodableValue& arguments);

// The address a "create" may open: "filePreview" true and a "url" that `previewAddressAllowed`
// accepts. Music pages are not served by this build, so nothing else is created.
std::optional<std::string> previewToCreate(const qtk::EncodableValue& arguments, const std::vector<Origin>& origins);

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
