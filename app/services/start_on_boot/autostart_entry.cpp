#include "app/services/start_on_boot/autostart_entry.h"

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

std::string quoteExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\\\\\"; break;
      case '$': quoted += "\\\\$"; break;
      case '`': quoted += "\\\\`"; break;
      case '%': quoted += "%%"; break;
      default: quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string autostartEntryText(const std::filesystem::path& executable, const std::filesystem::path& icon) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=QUATRIMA\n";
  text += "Comment=QUATRIMA sesli sohbet\n";
  text += "Exec=" + quoteExecArgument(executable.string()) + " --startup-tray\n";
  text += "Icon=" + icon.string() + "\n";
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
