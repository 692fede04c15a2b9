// A routed screen that is not built yet: a placeholder view naming where the user is, with one
// line of detail read from a source of notifications (the client, through the function its
// binding gives) and the launch link waiting to be opened.
#pragma once

#include <functional>
#include <string>

#include "app/screens/screen_kit/route_placeholder_view.h"
#include "app/screens/screen_kit/routed_screen.h"
#include "app/screens/screen_kit/shown_value.h"
#include "toolkit/async/change_notifier.h"

namespace quatrima {

class PlaceholderScreen final : public RoutedScreen {
 public:
  // `detail` may be empty: the placeholder then shows no detail line. It answers with a text
  // the source holds, so a notification that changed nothing copies nothing.
  using Detail = std::function<const std::string&()>;
  PlaceholderScreen(const std::string& title, qtk::ChangeNotifier& source, Detail detail,
                    qtk::ValueNotifier<std::string>& pendingLink);

  Gtk::Widget& widget() override { return view_; }
  RoutePlaceholderView& view() { return view_; }

 private:
  void showDetail();
  void showLink();

  RoutePlaceholderView view_;
  Detail detail_;
  qtk::ValueNotifier<std::string>& pendingLink_;
  ShownValue<std::string> shownDetail_;
  qtk::Subscription sourceListener_;
  qtk::Subscription linkListener_;
};

}  // namespace quatrima
