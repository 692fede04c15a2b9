// Letter case of identifiers (room ids, invite codes, channel ids, platform names, hosts).
//
// These are ASCII by definition and must compare the same on every machine, so they never go
// through the locale: under a Turkish locale "i" would upper-case to "İ" and break the match.
#pragma once

#include <string>
#include <string_view>

namespace quatrima {

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace quatrima
