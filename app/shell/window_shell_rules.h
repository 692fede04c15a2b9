// The window shell's rules without widgets: what a window event does, which app lifecycle
// state the window's state means, and whether the app then counts as in the foreground.
#pragma once

#include <string_view>

namespace quatrima {

namespace window_shell_text {
// The tray's overlay entry while this build has no independent overlay window.
inline constexpr const char* kOverlayUnavailable = "Bu kurulumda bağımsız overlay kullanılamıyor.";
}  // namespace window_shell_text

enum class WindowEventReaction { none, hide, releaseRemoteInput };

// "close" hides the window (unless the app is exiting); minimising, maximising, unmaximising
// and entering or leaving full screen release the remote-control input capture, since the
// captured surface moved or vanished under the pointer.
WindowEventReaction windowEventReaction(std::string_view eventName, bool exiting);

enum class AppLifecycleState { resumed, inactive, hidden, paused };

// The desktop's reading of the app's lifecycle from its main window: hidden while the window
// is unmapped or minimised, resumed while it has the focus, inactive otherwise.
AppLifecycleState lifecycleOfWindow(bool mapped, bool minimized, bool focused);

// "resumed" puts the app in the foreground, "paused" and "hidden" take it out, "inactive"
// leaves it as it was.
bool inForegroundAfter(AppLifecycleState state, bool wasInForeground);

}  // namespace quatrima
