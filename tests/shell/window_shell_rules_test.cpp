// The window shell's rules: which lifecycle state the main window's state means, and whether the
// app then counts as in the foreground.
#include <gtest/gtest.h>

#include "app/shell/window_shell_rules.h"

namespace quatrima {
namespace {

TEST(WindowShellRules, TheWindowsStateGivesTheLifecycleAndTheForeground) {
  using enum AppLifecycleState;
  const struct {
    bool mapped, minimized, focused;
    AppLifecycleState state;
    bool fromForeground, fromBackground;  // in the foreground afterwards, from either verdict
  } cases[] = {
      {true, false, true, resumed, true, true},
      {true, false, false, inactive, true, false},  // inactive keeps the last verdict
      {true, true, true, hidden, false, false},
      {false, false, false, hidden, false, false},
  };
  for (const auto& c : cases) {
    const AppLifecycleState state = lifecycleOfWindow(c.mapped, c.minimized, c.focused);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(inForegroundAfter(state, true), c.fromForeground);
    EXPECT_EQ(inForegroundAfter(state, false), c.fromBackground);
  }
  EXPECT_FALSE(inForegroundAfter(paused, true));
}

}  // namespace
}  // namespace quatrima
