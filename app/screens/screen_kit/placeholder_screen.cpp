/*
 * Feeds a placeholder view from two notifiers: the source behind the detail text and the pending
 * link. Both values are shown once at construction, then again on notification.
 */
#include "app/screens/screen_kit/placeholder_screen.h"

namespace quatrima {

PlaceholderScreen::PlaceholderScreen(const std::string& title, qtk::ChangeNotifier& source,
                                     Detail detail,
                                     qtk::ValueNotifier<std::string>& pendingLink)
    : view_(title), detail_(std::move(detail)), pendingLink_(pendingLink) {
  view_.show();
  showDetail();
  showLink();
  // Without a detail function the source is not listened to at all.
  if (detail_) sourceListener_ = source.listen([this] { showDetail(); });
  linkListener_ = pendingLink_.listen([this] { showLink(); });
}

void PlaceholderScreen::showDetail() {
  if (!detail_) return;
  const std::string& detail = detail_();
  if (shownDetail_.changed(detail)) view_.setDetail(detail);
}

void PlaceholderScreen::showLink() { view_.setPendingLink(pendingLink_.value()); }

}  // namespace quatrima
