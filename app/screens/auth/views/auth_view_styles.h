// The sign-in screen's looks beyond the theme: field labels and notes, the consent boxes (red
// border while they hold an error), the status line and the form titles. Installed once per
// process, sized through the app's text scaler.
#pragma once

namespace quatrima {

inline constexpr const char* kAuthErrorColor = "#FF5C7A";
inline constexpr const char* kAuthPrimaryColor = "#55E7FF";

void installAuthViewStyles();

}  // namespace quatrima
