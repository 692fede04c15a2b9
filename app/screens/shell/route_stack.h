// The shell's base screen: a cross-fading stack holding the splash and, from the first time its
// route shows, each routed screen the route table builds. A screen is never rebuilt, so what
// the user typed, the caret, focus and scroll position stay when the route comes back.
#pragma once

#include <gtkmm/stack.h>

#include <map>
#include <memory>

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

class RouteStack : public Gtk::Stack {
 public:
  RouteStack(const RouteTable& table, ScreenContext context);
  ~RouteStack() override;

  // Shows `widget` (managed by the caller) at once under "splash".
  void showSplash(Gtk::Widget& widget);
  // Builds the route's screen the first time, then cross-fades to it unless it shows already.
  void showRoute(RouteKey key);
  // The route's screen once built.
  RoutedScreen* screen(RouteKey key);

 private:
  const RouteTable& table_;
  ScreenContext context_;
  std::map<RouteKey, std::unique_ptr<RoutedScreen>> screens_;
};

}  // namespace quatrima
