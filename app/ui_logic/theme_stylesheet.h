// The two looks of the app as GTK CSS: the base ("legacy") theme and the electric theme that
// the app frame always installs on top of it. Every font size is written through a text scaler,
// so the readable 1.2 factor reaches every text the stylesheets size.
#pragma once

#include <string>
#include <string_view>

#include "app/ui_logic/readable_text_scaler.h"

namespace quatrima::ui {

enum class ThemeKind { legacy, electric };

// Scope classes: a widget and its descendants take the base look under kThemeScopeClass and
// the electric look when the same widget also carries kElectricScopeClass (the marker whose
// presence the kit asks for).
inline constexpr const char* kThemeScopeClass = "q-theme";
inline constexpr const char* kElectricScopeClass = "q-electric";

// The stylesheet of one theme. The electric one only holds what it replaces and is loaded
// after the base one.
std::string themeStylesheet(ThemeKind kind, const TextScaler& scaler);

// `source` with every "@fs(N)" replaced by the scaled size of a text declared at N px. Every
// stylesheet that sizes text writes its sizes this way, the views' own ones too.
std::string scaledStylesheet(std::string_view source, const TextScaler& scaler);

// A size in CSS pixels without the locale's decimal comma ("14.4px").
std::string cssPixels(double value);

}  // namespace quatrima::ui
