// The letter an avatar shows when it has no picture.
#pragma once

#include <string>
#include <string_view>

namespace quatrima::ui {

// "?" for a blank name; otherwise the first user-perceived character (grapheme cluster: a
// letter with its combining marks, a whole emoji sequence) of the trimmed name, upper-cased.
// Upper-casing ignores the locale, so the result does not depend on where the app runs.
std::string avatarFallbackLetter(std::string_view name);

}  // namespace quatrima::ui
