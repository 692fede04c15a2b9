/*
 * The first bytes are checked before the name, so a script or binary counts under any name, and an
 * ending alone is enough too.
 */
#include "app/services/client/files/received_file_opening.h"

#include <array>

#include "app/models/ascii_case.h"

namespace quatrima {

bool opensAsProgram(std::string_view name, std::string_view head) {
  // The literal is split because \x7F would otherwise take the E as a further hex digit.
  if (head.starts_with("#!") || head.starts_with("\x7F" "ELF") || head.starts_with("MZ")) return true;
  static constexpr std::array<std::string_view, 26> kEndings{
      ".desktop", ".sh",  ".bash", ".zsh", ".csh", ".ksh", ".py",  ".pl",       ".rb",  ".php", ".js", ".jar", ".run",
      ".bin",     ".out", ".appimage", ".exe", ".msi", ".bat", ".cmd", ".com", ".scr", ".ps1", ".vbs", ".deb", ".rpm"};
  const std::string lower = asciiLower(name);
  for (const std::string_view ending : kEndings) {
    if (lower.ends_with(ending)) return true;
  }
  return false;
}

}  // namespace quatrima
