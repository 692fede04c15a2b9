// The friends area's stylesheet: the friend and chat list rows, the suggestions, the direct chat
// card with its header and composer, and the message tiles with their two bubble looks.
#pragma once

#include <string>

namespace quatrima::friends_ui {

// Installs the stylesheet on the default screen once (with the home area's, which these views
// share classes with).
void installFriendsStyles();

// Pango markup of a name in the user's colour (a server colour text; anything unreadable is
// the accent cyan), the name escaped.
std::string colouredNameMarkup(const std::string& name, const std::string& colour, bool bold);

}  // namespace quatrima::friends_ui
