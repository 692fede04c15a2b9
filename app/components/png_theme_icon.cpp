/*
 * Loads a theme icon as a bitmap coloured for the image's current style, at the call and again on
 * each style or scale change. When lookup or loading fails, the image gets the plain icon name at
 * the same pixel size.
 */
#include "app/components/png_theme_icon.h"

#include <gtk/gtk.h>

namespace quatrima::ui {
namespace {

void drawFromPng(Gtk::Image& image, const Glib::ustring& name, int pixels) {
  GtkWidget* widget = GTK_WIDGET(image.gobj());
  const int scale = gtk_widget_get_scale_factor(widget);
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(widget));
  const auto flags = static_cast<GtkIconLookupFlags>(GTK_ICON_LOOKUP_NO_SVG | GTK_ICON_LOOKUP_FORCE_SIZE);
  GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, name.c_str(), pixels, scale, flags);
  GdkPixbuf* pixbuf = nullptr;
  if (info != nullptr) {
    pixbuf = gtk_icon_info_load_symbolic_for_context(info, gtk_widget_get_style_context(widget), nullptr, nullptr);
    g_object_unref(info);
  }
  if (pixbuf == nullptr) {
    if (image.get_storage_type() != Gtk::IMAGE_ICON_NAME) image.set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
    image.set_pixel_size(pixels);
    return;
  }
  // The pixbuf is in device pixels: 17 px at scale 2 is loaded as 34 and still shown as 17.
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
  g_object_unref(pixbuf);
  gtk_image_set_from_surface(GTK_IMAGE(widget), surface);
  cairo_surface_destroy(surface);
}

}  // namespace

// Call it once per image: each call adds two more handlers that redraw with their own name and
// size.
void showPngThemeIcon(Gtk::Image& image, const Glib::ustring& name, int pixels) {
  drawFromPng(image, name, pixels);
  image.signal_style_updated().connect([&image, name, pixels] { drawFromPng(image, name, pixels); });
  image.property_scale_factor().signal_changed().connect([&image, name, pixels] { drawFromPng(image, name, pixels); });
}

}  // namespace quatrima::ui
