// Start on boot: an XDG autostart entry that starts the program hidden in the tray when the
// user logs in to the desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quatrima {

// The environment the entry's location depends on; blank means unset.
struct AutostartSources {
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME
  std::string home;           // $HOME

  static AutostartSources fromProcess();
};

// $XDG_CONFIG_HOME/autostart/quatrima.desktop, else $HOME/.config/autostart/quatrima.desktop;
// nothing without a HOME (then start on boot is off and cannot be switched on).
std::optional<std::filesystem::path> autostartEntryPath(const AutostartSources& sources);

// Whether `text` can stand in a desktop entry: UTF-8 without control characters (a line break
// would end the line and could start a key of its own).
bool fitsDesktopEntry(std::string_view text);

// `argument` as one quoted argument of an Exec line. Inside the quotes a double quote, a
// backslash, a dollar sign and a backtick get a backslash for the argument, and each backslash
// one more for the key file's string escapes (so "\" is written as four backslashes, "$" and
// '"' as two backslashes and the character); "%" is written as "%%" so it is not read as a
// field code. Only for a text that fitsDesktopEntry.
std::string quoteExecArgument(std::string_view argument);

// The whole entry, a line feed after every line:
//   [Desktop Entry] / Type=Application / Name=QUATRIMA / Comment=QUATRIMA sesli sohbet /
//   Exec="<executable>" --startup-tray / Icon=<icon, backslashes escaped> / Terminal=false /
//   X-GNOME-Autostart-enabled=true
std::string autostartEntryText(const std::filesystem::path& executable, const std::filesystem::path& icon);

// The program that is running now (what the entry starts).
std::filesystem::path runningExecutablePath();

// Whether the entry exists; false without a location.
bool readStartOnBoot(const AutostartSources& sources);

// Writes the entry (creating its folder, replacing an older entry, flushed to disk) or removes
// it; nothing without a location, and removing a missing entry is no error. Throws
// std::runtime_error with a Turkish message when the folder or the file cannot be written, the
// entry cannot be removed, or the executable's or the icon's path does not fit an entry (start
// on boot is then unavailable: nothing is written).
void applyStartOnBoot(const AutostartSources& sources, bool enabled, const std::filesystem::path& executable,
                      const std::filesystem::path& icon);

}  // namespace quatrima
