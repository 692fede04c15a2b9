// The pieces every dialog of the profile area builds from: the card, its title, a right-aligned
// button row, captions, help and error lines, and the area's stylesheet.
#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace quatrima::profile {

void installProfileStyles();

// A dialog card of `width` px (the content's width), named `name`.
Gtk::Box& dialogCard(int width, const std::string& name);
Gtk::Label& titleLabel(const std::string& text);
Gtk::Box& actionRow();
// A caption above a field.
Gtk::Label& caption(const std::string& text);
// A wrapped line in one of the area's classes ("q-profile-grey", "q-profile-red",
// "q-profile-green", "q-profile-amber").
Gtk::Label& lineLabel(const std::string& text, const char* cssClass);
// A button with a symbolic icon before its text.
Gtk::Button& iconTextButton(const std::string& text, const char* icon, const char* cssClass = nullptr);
// Shows `text` on `label`, or hides it when empty.
void showLine(Gtk::Label& label, const std::string& text);

}  // namespace quatrima::profile
