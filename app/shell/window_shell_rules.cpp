/*
 * Maps window events and window state to the shell's reactions with pure functions. A state from
 * lifecycleOfWindow can be passed to inForegroundAfter together with the previous foreground
 * answer.
 */
#include "app/shell/window_shell_rules.h"

namespace quatrima {

WindowEventReaction windowEventReaction(std::string_view eventName, bool exiting) {
  if (eventName == "close") return exiting ? WindowEventReaction::none : WindowEventReaction::hide;
  for (std::string_view changed : {"minimize", "maximize", "unmaximize", "enter-full-screen", "leave-full-screen"}) {
    if (eventName == changed) return WindowEventReaction::releaseRemoteInput;
  }
  return WindowEventReaction::none;
}

AppLifecycleState lifecycleOfWindow(bool mapped, bool minimized, bool focused) {
  // Tested before the focus, so a minimised window that still reports focus is hidden, not
  // resumed.
  if (!mapped || minimized) return AppLifecycleState::hidden;
  return focused ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

bool inForegroundAfter(AppLifecycleState state, bool wasInForeground) {
  switch (state) {
    case AppLifecycleState::resumed:
      return true;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
      return false;
    // An unfocused window coming back from hidden therefore stays out of the foreground until it
    // is resumed.
    case AppLifecycleState::inactive:
      break;
  }
  return wasInForeground;
}

}  // namespace quatrima
