// Whether a received file would run as a program when the desktop opens it: an executable, a
// script or a launcher. The sender chose its content, so such a file is shown in its folder
// instead of opened.
#pragma once

#include <string_view>

namespace quatrima {

// `head` is the file's first bytes (a few are enough): an ELF or PE header or a "#!" line counts.
bool opensAsProgram(std::string_view name, std::string_view head);

}  // namespace quatrima
