// What the shell knows of a screen it routes to: a root widget to put in its route stack. A
// screen is built by the factory of its route-table entry the first time its route shows, and
// lives as long as the shell; its binding keeps the view in step with the client by itself.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/router.h"
#include "toolkit/async/change_notifier.h"

namespace quatrima {

class QuatrimaClient;
class RequiredUpdateFlow;

// Everything a screen's factory may hand to its binding. Views never see it: a binding gives
// its view plain values and callbacks.
struct ScreenContext {
  QuatrimaClient& client;
  // The launch link waiting to be opened, "" when none.
  qtk::ValueNotifier<std::string>& pendingLink;
  // The forced update's package search and installation.
  RequiredUpdateFlow& requiredUpdate;
};

class RoutedScreen {
 public:
  virtual ~RoutedScreen() = default;
  virtual Gtk::Widget& widget() = 0;
};

using ScreenFactory = std::function<std::unique_ptr<RoutedScreen>(const ScreenContext&)>;

struct RouteEntry {
  RouteKey key;
  ScreenFactory make;
};

using RouteTable = std::vector<RouteEntry>;

}  // namespace quatrima
