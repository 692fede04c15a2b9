// The home area's stylesheet: room cards in their three accents, the frame's rail, sidebar and
// content card, the archive entry and page, and the pending messages rows.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <string>

namespace quatrima::home {

// Installs the stylesheet on the default screen once.
void installHomeStyles();

// The CSS class naming a card's accent colour ("accent-red", "accent-blue", "accent-cyan").
std::string accentClass(std::uint32_t accent);

// Adds `name` to the widget's CSS classes.
void addClass(Gtk::Widget& widget, const char* name);
// Sets `name` on or off.
void setClass(Gtk::Widget& widget, const char* name, bool on);

}  // namespace quatrima::home
