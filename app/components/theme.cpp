/*
 * Installs the stylesheets and answers questions about the theme in force. One process-wide record
 * holds the two theme providers, their screen and the text scaler that sizes the CSS. Both themes
 * are installed together; style classes set by applyThemeScope() mark which one a part of the
 * widget tree uses, and ElectricTrialTheme::active() reads the same classes back for code that
 * paints by hand.
 */
#include "app/components/theme.h"

#include <set>

#include <cairomm/context.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace quatrima::ui {
namespace {

struct InstalledTheme {
  Glib::RefPtr<Gtk::CssProvider> base;
  Glib::RefPtr<Gtk::CssProvider> electric;
  Glib::RefPtr<Gdk::Screen> screen;
  // Present from the start, so currentTextScaler() works before a theme is installed.
  std::shared_ptr<const TextScaler> scaler = std::make_shared<QuatrimaReadableTextScaler>(nullptr);
};

// Created on first use and never deleted, so it stays usable while the program exits.
InstalledTheme& installed() {
  static auto* theme = new InstalledTheme();
  return *theme;
}

}  // namespace

void installQuatrimaTheme(const Glib::RefPtr<Gdk::Screen>& screen, std::shared_ptr<const TextScaler> platformScaler) {
  InstalledTheme& theme = installed();
  // A set screen means that a theme is already installed. Its providers are taken off first, or
  // each new call would stack two more on the screen.
  if (theme.screen) {
    Gtk::StyleContext::remove_provider_for_screen(theme.screen, theme.base);
    Gtk::StyleContext::remove_provider_for_screen(theme.screen, theme.electric);
  }
  // Replaced before the stylesheets are built, since both are scaled with it.
  theme.scaler = std::make_shared<QuatrimaReadableTextScaler>(std::move(platformScaler));
  theme.base = Gtk::CssProvider::create();
  theme.base->load_from_data(themeStylesheet(ThemeKind::legacy, *theme.scaler));
  theme.electric = Gtk::CssProvider::create();
  theme.electric->load_from_data(themeStylesheet(ThemeKind::electric, *theme.scaler));
  theme.screen = screen;
  // Above the desktop theme so the app looks the same everywhere; electric after the base.
  Gtk::StyleContext::add_provider_for_screen(screen, theme.base, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  Gtk::StyleContext::add_provider_for_screen(screen, theme.electric, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The reference holds only until the next installQuatrimaTheme(), which replaces the scaler.
const TextScaler& currentTextScaler() { return *installed().scaler; }

// Sheets are told apart by address, not by text, so pass the same constant each time. The text is
// scaled once, with the scaler in force at that first call.
void installStylesheetOnce(const char* css) {
  static std::set<const char*> done;
  if (!done.insert(css).second) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(scaledStylesheet(css, currentTextScaler()));
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Can be called again to switch a widget over: the scope class stays and only the electric class
// comes or goes.
void applyThemeScope(Gtk::Widget& widget, ThemeKind kind) {
  auto style = widget.get_style_context();
  style->add_class(kThemeScopeClass);
  if (kind == ThemeKind::electric) {
    style->add_class(kElectricScopeClass);
  } else {
    style->remove_class(kElectricScopeClass);
  }
}

// The nearest scoped widget decides, starting with the widget itself. A legacy scope inside an
// electric one therefore gives false, as does a tree with no scope at all.
bool ElectricTrialTheme::active(const Gtk::Widget& widget) {
  for (const Gtk::Widget* w = &widget; w != nullptr; w = w->get_parent()) {
    auto style = const_cast<Gtk::Widget*>(w)->get_style_context();
    if (style->has_class(kThemeScopeClass)) return style->has_class(kElectricScopeClass);
  }
  return false;
}

void setSourceArgb(const Cairo::RefPtr<Cairo::Context>& cr, Argb argb) {
  const Rgba c = toRgba(argb);
  cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
}

}  // namespace quatrima::ui
