#include "app/shell/tray_menu.h"

namespace quatrima {

std::vector<platform::TrayMenuItem> trayMenuItems(bool windowVisible, bool overlayShown) {
  // The apostrophes are the typographic U+2019.
  return {
      {"toggle-window", windowVisible ? "QUATRIMA’i Gizle" : "QUATRIMA’i Göster"},
      {"overlay", overlayShown ? "Overlay’i Kapat" : "Overlay’i Aç"},
      {"", "", true, true},
      {"exit", "Çıkış"},
  };
}

}  // namespace quatrima
