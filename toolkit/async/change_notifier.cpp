#include "toolkit/async/change_notifier.h"

#include <iterator>
#include <map>
#include <vector>

#include "toolkit/async/unhandled_error.h"

namespace qtk {

struct ChangeNotifier::Core {
  using Listener = std::unique_ptr<std::function<void()>>;

  // Ids grow, so the map keeps listeners in the order they were added.
  std::map<ListenerId, Listener> listeners;
  ListenerId nextId = 1;
  // Counts removals, so a notification knows when its place in the map may be gone.
  std::uint64_t removals = 0;
  // How many notifications run (one may start from a listener of another).
  int notifying = 0;
  // Listeners removed while a notification runs. One of them may be the listener running now,
  // so they stay where they are until the outermost notification ends; a notification then
  // calls each listener without taking a share of it first.
  std::vector<Listener> retired;

  void remove(ListenerId id) {
    const auto it = listeners.find(id);
    if (it == listeners.end()) return;
    if (notifying > 0) retired.push_back(std::move(it->second));
    listeners.erase(it);
    ++removals;
  }
  void clear() {
    if (notifying > 0) {
      for (auto& entry : listeners) retired.push_back(std::move(entry.second));
    }
    listeners.clear();
    ++removals;
  }

  // Marks a notification as running; the outermost one destroys the listeners removed meanwhile.
  class Notifying {
   public:
    explicit Notifying(Core& core) : core_(core) { ++core_.notifying; }
    ~Notifying() {
      if (--core_.notifying > 0) return;
      // Destroying a listener may remove others; with no notification running they go at once.
      auto retired = std::move(core_.retired);
      core_.retired.clear();
    }
    Notifying(const Notifying&) = delete;
    Notifying& operator=(const Notifying&) = delete;

   private:
    Core& core_;
  };
};

ChangeNotifier::ChangeNotifier() : core_(std::make_shared<Core>()) {}

ChangeNotifier::~ChangeNotifier() = default;

ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
  const ListenerId id = core_->nextId++;
  core_->listeners.emplace(id, std::make_unique<std::function<void()>>(std::move(listener)));
  return id;
}

Subscription ChangeNotifier::listen(std::function<void()> listener) {
  const ListenerId id = addListener(std::move(listener));
  return Subscription([table = std::weak_ptr<Core>(core_), id] {
    if (const auto core = table.lock()) core->remove(id);
  });
}

void ChangeNotifier::removeListener(ListenerId id) { core_->remove(id); }

void ChangeNotifier::removeAllListeners() { core_->clear(); }

bool ChangeNotifier::hasListeners() const {
  return !core_->listeners.empty();
}

void ChangeNotifier::notifyListeners() {
  // Held locally: a listener may destroy this notifier.
  const auto core = core_;
  const Core::Notifying running(*core);
  const ListenerId end = core->nextId;  // listeners added from here on wait for the next change
  auto it = core->listeners.begin();
  while (it != core->listeners.end() && it->first < end) {
    const ListenerId id = it->first;
    const std::uint64_t removals = core->removals;
    try {
      (*it->second)();
    } catch (...) {
      reportUnhandledError(std::current_exception());
    }
    // Most listeners remove nobody, and then the place in the map still stands; after a removal
    // (maybe of this very listener) the next one is looked up again.
    it = core->removals == removals ? std::next(it) : core->listeners.upper_bound(id);
  }
}

}  // namespace qtk
