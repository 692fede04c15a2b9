/*
 * Builds the home area's CSS as one string, hands it to the shared stylesheet installer, and
 * offers small helpers that put class names on widgets. The accent rules are generated from a
 * table and joined in front of the fixed rules. An accent reaches the screen in two steps: a
 * colour value is turned into a class name, and a widget carrying that name beside q-room-card,
 * q-room-tile or q-room-badge picks up the generated rule. CSS and views meet only through these
 * plain strings, so a misspelt class raises no error and simply matches nothing.
 */
#include "app/screens/home/views/home_styles.h"

#include <gtkmm/stylecontext.h>

#include "app/components/theme.h"
#include "app/screens/home/logic/room_rules.h"

namespace quatrima::home {

namespace {

// Pairs a class name with the CSS colour its rules are built from. The name has to be spelled
// exactly as accentClass returns it.
struct Accent {
  const char* cssClass;
  const char* color;
};

// The same three names appear in accentClass. A new accent needs an entry here and a branch there,
// or its cards get a class without rules.
constexpr Accent kAccents[] = {{"accent-red", "#ff6178"}, {"accent-blue", "#74baff"}, {"accent-cyan", "#55e7ff"}};

// Writes four rules per accent: card border, hovered card border, tile and badge. For the first
// entry, k is "accent-red" and c is "#ff6178", so the card's border becomes alpha(#ff6178, 0.36),
// and 0.72 while hovered.
std::string accentRules() {
  std::string css;
  for (const Accent& accent : kAccents) {
    const std::string c = accent.color;
    const std::string k = accent.cssClass;
    css += ".q-room-card." + k + " { border-color: alpha(" + c + ", 0.36); }\n";
    // Three classes outrank the two of the rule before it, so the stronger border wins while the
    // card is hovered.
    css += ".q-room-card." + k + ".hovered { border-color: alpha(" + c + ", 0.72); }\n";
    css += ".q-room-tile." + k + " { color: " + c + "; border: 1px solid alpha(" + c +
           ", 0.5); background-image: linear-gradient(160deg, alpha(" + c + ", 0.28), #0a1630); }\n";
    css += ".q-room-badge." + k + " { color: " + c + "; background-color: alpha(" + c +
           ", 0.12); border: 1px solid alpha(" + c + ", 0.32); }\n";
  }
  return css;
}

// The string is built on the first call and lives until the program ends, so references and
// c_str() pointers taken from it stay valid.
const std::string& stylesheet() {
  // The accent rules come first, yet the later .q-room-card rule, whose border shorthand resets
  // the border colour, does not undo them: a selector with two classes outranks one with a single
  // class. The @fs(n) sizes are not GTK CSS syntax, so this text cannot go into a CSS provider as
  // it stands.
  static const std::string css = accentRules() + R"css(
.q-home-root { background-color: #000000; }
.q-home-rail, .q-home-sidebar, .q-home-content {
  background-color: #05070d; border: 1px solid #16202f; border-radius: 18px; }
.q-home-rail button, .q-home-content .q-icon-button {
  min-width: 36px; min-height: 36px; padding: 4px; border-radius: 12px; background: none; border: none;
  color: #91a1b8; }
.q-home-rail button.selected { color: #55e7ff; background-color: alpha(#55e7ff, 0.12); }
.q-home-tabs button { border-radius: 10px; padding: 6px 10px; background: none; border: none; color: #91a1b8;
  font-size: @fs(12); }
.q-home-tabs button.selected { color: #000000; background-color: #55e7ff; font-weight: bold; }
.q-home-caption { color: #61738f; font-size: @fs(10); font-weight: bold; letter-spacing: 1px; }
.q-sidebar-room { color: #d5deea; padding: 0 10px; border-radius: 10px; font-size: @fs(12); }
.q-sidebar-room:hover { background-color: alpha(#55e7ff, 0.08); }
.q-home-title { color: #ffffff; font-size: @fs(20); font-weight: bold; }
.q-home-subtitle { color: #91a1b8; font-size: @fs(12); }
.q-home-profile-name { color: #ffffff; font-weight: bold; font-size: @fs(12); }
.q-home-profile-handle { color: #61738f; font-size: @fs(11); }
.q-home-link { background: none; border: none; color: #91a1b8; padding: 6px 8px; }
.q-home-link:hover { color: #55e7ff; }
.q-room-list-title, .q-room-form-title { color: #ffffff; font-size: @fs(15); font-weight: bold; }
.q-count-pill { color: #55e7ff; background-color: alpha(#55e7ff, 0.13); border-radius: 999px; padding: 2px 9px;
  font-size: @fs(11); font-weight: bold; }
.q-room-hint { border: 1px dashed #223249; border-radius: 18px; padding: 18px; color: #91a1b8; }
.q-room-hint-title { color: #ffffff; font-weight: bold; }
.q-room-card { border: 1px solid; border-radius: 20px; background-color: #000000; background-image: none;
  transition: all 190ms cubic-bezier(0.33, 1, 0.68, 1); }
.q-room-card.hovered { background-image: linear-gradient(120deg, #0b1930, #000000); }
.q-room-tile { border-radius: 15px; }
.q-room-name { color: #ffffff; font-weight: bold; font-size: @fs(14); }
.q-room-meta { color: #61738f; font-size: @fs(11); }
.q-room-badge { border-radius: 999px; padding: 3px 10px; font-size: @fs(11); font-weight: bold; }
.q-room-arrow { color: #61738f; margin-left: 0; transition: all 170ms cubic-bezier(0.33, 1, 0.68, 1); }
.q-room-card.hovered .q-room-arrow { color: #55e7ff; margin-left: 3px; }
.q-room-menu { min-width: 28px; min-height: 28px; padding: 2px; background: none; border: none; color: #91a1b8; }
.q-room-form button.q-join { background-image: none; background-color: #55e7ff; color: #000000; border: none;
  border-radius: 12px; padding: 8px; font-weight: bold; }
.q-room-form button.q-create { background-image: none; background-color: alpha(#55e7ff, 0.16); color: #55e7ff;
  border: none; border-radius: 12px; padding: 8px; font-weight: bold; }
.q-room-archive-button { border: 1px solid #223249; border-radius: 20px; padding: 16px 18px; background: none;
  color: #d5deea; }
.q-room-archive-count { background-color: rgba(85, 231, 255, 0.133); color: #55e7ff; border-radius: 999px;
  padding: 3px 9px; font-size: @fs(11); font-weight: bold; }
.q-archive-page { background-color: #000000; }
.q-archive-topbar { padding: 8px 12px; border-bottom: 1px solid #16202f; }
.q-archive-title { color: #ffffff; font-size: @fs(17); font-weight: bold; }
.q-archive-note { color: #91a1b8; }
.q-archive-empty { color: #91a1b8; }
.q-archived-room-name { color: #ffffff; font-weight: bold; }
.q-archived-room-id { color: #61738f; font-size: @fs(11); }
.q-archived-room-icon { color: #55e7ff; }
.q-friend-row { padding: 0 10px; border-radius: 12px; }
.q-friend-name { color: #ffffff; font-weight: bold; }
.q-friend-handle { color: #61738f; font-size: @fs(11); }
.q-friend-online { color: #3ddc84; }
.q-friend-offline { color: #3a475a; }
.q-pending-row { padding: 0 4px; }
.q-pending-title { color: #d5deea; font-size: @fs(12); }
.q-pending-subtitle { color: #91a1b8; font-size: @fs(11); }
.q-pending-subtitle.error, .q-pending-icon.failed { color: #ff6178; }
.q-pending-icon.waiting { color: #55e7ff; }
.q-pending-row button { min-width: 20px; min-height: 20px; padding: 0; background: none; border: none;
  color: #91a1b8; }
.q-dialog-card { background-color: #070b14; border: 1px solid #223249; border-radius: 18px; padding: 20px; }
.q-dialog-title { color: #ffffff; font-weight: bold; font-size: @fs(15); }
.q-dialog-text { color: #d5deea; }
)css";
  return css;
}

}  // namespace

// Views call this from their constructors, so it runs many times; the text is still put together
// only once.
void installHomeStyles() { ui::installStylesheetOnce(stylesheet().c_str()); }

// Any value other than red or blue falls through to cyan, so the result is never empty and always
// has rules in the table.
std::string accentClass(std::uint32_t accent) {
  if (accent == kAccentRed) return "accent-red";
  if (accent == kAccentBlue) return "accent-blue";
  return "accent-cyan";
}

void addClass(Gtk::Widget& widget, const char* name) { widget.get_style_context()->add_class(name); }

// Adding a class that is already there, or removing one that is not, changes nothing in GTK, so
// callers can set a state again without tracking the previous one.
void setClass(Gtk::Widget& widget, const char* name, bool on) {
  if (on) {
    widget.get_style_context()->add_class(name);
  } else {
    widget.get_style_context()->remove_class(name);
  }
}

}  // namespace quatrima::home
