// The application page: its six categories, the overlay size slider, the download folder line
// and the runtime patch line.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace quatrima::settings {

struct AppSettingsCategory {
  const char* id;
  const char* title;
  const char* subtitle;
  const char* icon;
};

inline constexpr std::array<AppSettingsCategory, 6> kAppSettingsCategories{{
    {"general", "Genel", "Başlangıç, pencere ve dosyalar", "preferences-system-symbolic"},
    {"appearance", "Görünüm ve müzik", "Sohbet arka planı ve oynatma kontrolleri", "applications-multimedia-symbolic"},
    {"notifications", "Bildirimler ve sesler", "Bildirim tercihleri ve uygulama sesleri",
     "preferences-system-notifications-symbolic"},
    {"gaming", "Oyun ve overlay", "Overlay konumu ve mobil oyun kontrolü", "input-gaming-symbolic"},
    {"privacy", "Gizlilik ve hesap", "Görünürlük, etkinlik ve hesap güvenliği", "security-high-symbolic"},
    {"support", "Güncellemeler ve yardım", "Sürüm, tanılama ve başlangıç rehberi", "help-about-symbolic"},
}};

// Where a category's open state is remembered while the page's storage lives.
std::string categoryStorageKey(const char* id);

// A value the overlay slider reports, as the dialog keeps it: rounded to one decimal, then
// brought into 0.7..1.5 (a reported 0.7999999 becomes 0.8).
double overlaySliderScale(double reported);
// The dialog closes unsaved: the live preview is undone only when it moved by more than 0.0001.
bool overlayPreviewToUndo(double liveScale, double openingScale);

// The download folder line: the folder once read or picked, else the default text.
std::string downloadFolderText(const std::optional<std::string>& folder);

// The runtime patch line: the active patch's id, or "Etkin yama yok".
std::string runtimePatchText(const std::string& patchId);

}  // namespace quatrima::settings
