// Installing the app's look: both theme stylesheets on a screen, the theme scope on a widget,
// and the question whether a widget stands under the electric theme.
#pragma once

#include <memory>

#include <gtkmm/widget.h>

#include "app/ui_logic/color_text.h"
#include "app/ui_logic/readable_text_scaler.h"
#include "app/ui_logic/theme_stylesheet.h"

namespace Cairo {
class Context;
}

namespace quatrima::ui {

// Loads the base and the electric stylesheet, sized through a QuatrimaReadableTextScaler over
// `platformScaler` (null: the identity; GTK applies the desktop's font DPI on top itself).
// Calling it again replaces both, e.g. after the platform's scaling changed.
void installQuatrimaTheme(const Glib::RefPtr<Gdk::Screen>& screen, std::shared_ptr<const TextScaler> platformScaler = nullptr);

// The scaler in effect since the last installQuatrimaTheme (the readable one over identity
// before any install); the kit's cairo-drawn texts size themselves with it.
const TextScaler& currentTextScaler();

// Adds a view's own stylesheet to the default screen the first time it is asked for, at the
// app's priority, its "@fs(N)" sizes scaled like the theme's; later calls with the same
// stylesheet do nothing.
void installStylesheetOnce(const char* css);

// Puts `widget` and everything below it under the given theme.
void applyThemeScope(Gtk::Widget& widget, ThemeKind kind);

// Whether the nearest theme scope at or above `widget` is the electric one.
struct ElectricTrialTheme {
  static bool active(const Gtk::Widget& widget);
};

void setSourceArgb(const Cairo::RefPtr<Cairo::Context>& cr, Argb argb);

}  // namespace quatrima::ui
