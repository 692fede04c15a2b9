#include "toolkit/async/change_notifier.h"

#include <map>

#include "toolkit/async/unhandled_error.h"

namespace qtk {

struct ChangeNotifier::Core {
  // Ids grow, so the map keeps listeners in the order they were added.
  std::map<ListenerId, std::shared_ptr<std::function<void()>>> listeners;
  ListenerId nextId = 1;
};

ChangeNotifier::ChangeNotifier() : core_(std::make_shared<Core>()) {}

ChangeNotifier::~ChangeNotifier() = default;

ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
  const ListenerId id = core_->nextId++;
  core_->listeners.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
  return id;
}

Subscription ChangeNotifier::listen(std::function<void()> listener) {
  const ListenerId id = addListener(std::move(listener));
  return Subscription([table = std::weak_ptr<Core>(core_), id] {
    if (const auto core = table.lock()) core->listeners.erase(id);
  });
}

void ChangeNotifier::removeListener(ListenerId id) {
  core_->listeners.erase(id);
}

void ChangeNotifier::removeAllListeners() { core_->listeners.clear(); }

bool ChangeNotifier::hasListeners() const {
  return !core_->listeners.empty();
}

void ChangeNotifier::notifyListeners() {
  // Held locally: a listener may destroy this notifier.
  const auto core = core_;
  const ListenerId end = core->nextId;  // listeners added from here on wait for the next change
  ListenerId next = 0;
  for (;;) {
    auto it = core->listeners.lower_bound(next);
    if (it == core->listeners.end() || it->first >= end) break;
    next = it->first + 1;
    const auto listener = it->second;  // survives its own removal while it runs
    try {
      (*listener)();
    } catch (...) {
      reportUnhandledError(std::current_exception());
    }
  }
}

}  // namespace qtk
