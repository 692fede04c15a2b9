#include "app/services/start_on_boot/autostart_entry.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "app/models/text_units.h"
#include "app/platform/atomic_file.h"

namespace quatrima {
namespace {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A key file's string escape for a backslash; every other character of a path stands as it is
// once control characters are ruled out.
std::string escapedString(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

AutostartSources AutostartSources::fromProcess() {
  return {environmentText("XDG_CONFIG_HOME"), environmentText("HOME")};
}

std::optional<std::filesystem::path> autostartEntryPath(const AutostartSources& sources) {
  std::filesystem::path configFolder;
  if (!isBlank(sources.xdgConfigHome)) {
    configFolder = sources.xdgConfigHome;
  } else if (!isBlank(sources.home)) {
    configFolder = std::filesystem::path(sources.home) / ".config";
  } else {
    return std::nullopt;
  }
  return configFolder / "autostart" / "quatrima.desktop";
}

bool fitsDesktopEntry(std::string_view text) {
  return !hasControlCharacter(text) && g_utf8_validate_len(text.data(), text.size(), nullptr);
}

std::string quoteExecArgument(std::string_view argument) {
  // First the quoting of the Exec rules (a backslash before '"', '`', '$' and '\'), then the
  // key file's string escape of every backslash that makes.
  std::string quoted;
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return '"' + escapedString(quoted) + '"';
}

std::string autostartEntryText(const std::filesystem::path& executable, const std::filesystem::path& icon) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=QUATRIMA\n";
  text += "Comment=QUATRIMA sesli sohbet\n";
  text += "Exec=" + quoteExecArgument(executable.string()) + " --startup-tray\n";
  text += "Icon=" + escapedString(icon.string()) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::filesystem::path runningExecutablePath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

bool readStartOnBoot(const AutostartSources& sources) {
  const auto entry = autostartEntryPath(sources);
  std::error_code error;
  return entry && std::filesystem::exists(*entry, error);
}

void applyStartOnBoot(const AutostartSources& sources, bool enabled, const std::filesystem::path& executable,
                      const std::filesystem::path& icon) {
  const auto entry = autostartEntryPath(sources);
  if (!entry) return;
  if (enabled && (!fitsDesktopEntry(executable.string()) || !fitsDesktopEntry(icon.string()))) {
    // No escape carries a line break or another control character through an Exec line, and a
    // desktop entry is UTF-8: such a path cannot be started from an entry at all.
    throw std::runtime_error(
        "Açılışta başlatma kullanılamıyor: uygulamanın bulunduğu yol bir başlangıç kaydına yazılamayan "
        "karakterler içeriyor.");
  }
  try {
    if (enabled) {
      std::filesystem::create_directories(entry->parent_path());
      platform::writeFileAtomically(*entry, autostartEntryText(executable, icon));
    } else {
      std::filesystem::remove(*entry);
    }
  } catch (const std::exception& failure) {
    throw std::runtime_error(std::string(enabled ? "Açılışta başlatma kaydı yazılamadı: "
                                                 : "Açılışta başlatma kaydı silinemedi: ") +
                             failure.what());
  }
}

}  // namespace quatrima
