/*
 * Supplies the look of the friends area in two ways: a stylesheet matched by the classes the views
 * put on their widgets, and Pango markup for names, whose colours come with the data and so cannot
 * be fixed style rules. The view constructors call installFriendsStyles before they rely on the
 * classes.
 */
#include "app/screens/friends/views/friends_styles.h"

#include <glibmm/markup.h>

#include <cstdio>

#include "app/components/theme.h"
#include "app/screens/home/views/home_styles.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::friends_ui {

namespace {

// The @fs(...) sizes are not GTK CSS, so this text has to go through ui::installStylesheetOnce and
// not straight into a CSS provider. Coloured buttons also set background-image to none, because a
// theme's button image would be painted over the background colour. In the bubbles the square
// corner is the second radius, top right, for mine and the first, top left, for theirs.
constexpr const char* kStylesheet = R"css(
.q-friends-list-column { }
.q-friends-add { background-image: none; background-color: #55e7ff; color: #000000; border: none;
  border-radius: 12px; padding: 8px; font-weight: bold; }
.q-friends-search { border-radius: 12px; }
.q-friend-card { padding: 0 10px; border-radius: 14px; background-color: #070b14; border: 1px solid #121c2b; }
.q-friend-card.selected { background-color: #102137; border-color: #1f3b5c; }
.q-friend-card .q-friend-subtitle { color: #91a1b8; font-size: @fs(11); }
.q-friend-card .q-friend-waiting { color: #91a1b8; font-size: @fs(11); }
.q-friend-card button { min-width: 28px; min-height: 28px; padding: 2px; border-radius: 10px; }
.q-friend-card button.q-accept { background-image: none; background-color: #55e7ff; color: #000000; border: none; }
.q-friend-card button.q-reject { background: none; border: none; color: #91a1b8; }
.q-suggestion-card { padding: 6px 10px; border-radius: 14px; background-color: #070b14; border: 1px solid #121c2b; }
.q-suggestion-card button { background-image: none; background-color: alpha(#55e7ff, 0.16); color: #55e7ff;
  border: none; border-radius: 10px; padding: 4px 12px; font-weight: bold; }
.q-friends-empty { color: #91a1b8; }
.q-blocked-subtitle { color: #ff6178; font-size: @fs(11); }
.q-chat-card { background-color: #05070d; }
.q-chat-title { color: #ffffff; font-size: @fs(18); font-weight: bold; }
.q-chat-presence { color: #91a1b8; font-size: @fs(12); font-weight: bold; }
.q-chat-presence.online { color: #38f6a1; }
.q-chat-header button { min-width: 34px; min-height: 34px; padding: 4px; border-radius: 12px; background: none;
  border: none; color: #91a1b8; }
.q-chat-header button:disabled { color: #3a475a; }
.q-chat-hint { color: #91a1b8; }
.q-composer { border: 1px solid #16202f; border-radius: 16px; padding: 4px 6px; background-color: #070b14; }
.q-composer entry { border: none; background: none; box-shadow: none; font-size: @fs(12); color: #ffffff; }
.q-composer button { min-width: 32px; min-height: 32px; padding: 2px; border-radius: 12px; background: none; border: none;
  color: #91a1b8; }
.q-composer button.q-send { background-image: none; background-color: #55e7ff; color: #000000; }
.q-composer button.q-send:disabled { background-color: #16202f; color: #3a475a; }
.q-message-time { color: #61738f; font-size: @fs(10); }
.q-message-lock { color: #55e7ff; }
.q-message-bubble { padding: 8px 12px; border: 1px solid; }
.q-message-bubble.mine { border-radius: 14px 0 14px 14px; border-color: #245179;
  background-image: linear-gradient(to right, #0b2e50, #10223a); }
.q-message-bubble.theirs { border-radius: 0 14px 14px 14px; border-color: #1b304a; background-color: #202227;
  background-image: none; }
.q-message-text { color: #e8eef7; font-size: @fs(12); }
)css";

}  // namespace

// Cheap to repeat, which matters because every FriendRow calls it from its constructor.
void installFriendsStyles() {
  home::installHomeStyles();
  ui::installStylesheetOnce(kStylesheet);
}

// The result is for Gtk::Label::set_markup; set_text would show the tags as plain characters.
std::string colouredNameMarkup(const std::string& name, const std::string& colour, bool bold) {
  // Exactly enough for the hash sign, six hex digits and the closing null.
  char hex[8];
  // The mask drops the alpha byte, so 0xFF55E7FF becomes #55e7ff. With alpha left in there would
  // be eight digits, and the buffer would cut them to #ff55e7, a different colour. The zero
  // padding keeps six digits for dark colours: 0xFF0000AA gives #0000aa.
  std::snprintf(hex, sizeof hex, "#%06x", static_cast<unsigned>(ui::_color(colour) & 0xFFFFFFu));
  // Only the name needs escaping, since the colour is made of hex digits. An unescaped ampersand
  // or angle bracket in a name would make Pango reject the markup, or let the name add formatting
  // of its own.
  return std::string("<span foreground=\"") + hex + "\"" + (bold ? " weight=\"bold\"" : "") + ">" +
         Glib::Markup::escape_text(name).raw() + "</span>";
}

}  // namespace quatrima::friends_ui
