#include "app/screens/shell/route_stack.h"

namespace quatrima {
namespace {

constexpr guint kRouteSwapMs = 240;

}  // namespace

RouteStack::RouteStack(const RouteTable& table, ScreenContext context) : table_(table), context_(context) {
  set_hexpand(true);
  set_vexpand(true);
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  set_transition_duration(kRouteSwapMs);
}

RouteStack::~RouteStack() {
  // The screens own their widgets: take them out of the stack before they go.
  for (auto& [key, screen] : screens_) remove(screen->widget());
}

void RouteStack::showSplash(Gtk::Widget& widget) {
  add(widget, "splash");
  set_visible_child("splash", Gtk::STACK_TRANSITION_TYPE_NONE);
}

RoutedScreen* RouteStack::screen(RouteKey key) {
  const auto found = screens_.find(key);
  return found == screens_.end() ? nullptr : found->second.get();
}

void RouteStack::showRoute(RouteKey key) {
  RoutedScreen* shown = screen(key);
  if (shown == nullptr) {
    for (const RouteEntry& entry : table_) {
      if (entry.key != key) continue;
      auto made = entry.make(context_);
      shown = made.get();
      screens_.emplace(key, std::move(made));
      add(shown->widget(), routeKeyName(key));
      break;
    }
  }
  if (shown == nullptr) return;
  // Only a change of route swaps the screen.
  if (get_visible_child() != &shown->widget()) set_visible_child(shown->widget());
}

}  // namespace quatrima
