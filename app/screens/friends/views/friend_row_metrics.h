// Sizes the friend, suggestion and chat rows and the chat header share, so the lists line up.
#pragma once

namespace quatrima::friends_ui {

inline constexpr int kAvatarSize = 42;
inline constexpr int kRowGap = 6;

}  // namespace quatrima::friends_ui
