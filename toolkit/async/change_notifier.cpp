#include "toolkit/async/change_notifier.h"

#include <algorithm>
#include <vector>

#include "toolkit/async/unhandled_error.h"

namespace qtk {

struct ChangeNotifier::Core {
  using Listener = std::unique_ptr<std::function<void()>>;
  struct Entry {
    ListenerId id;
    Listener listener;
  };

  // Ids grow, so appending keeps the listeners sorted by id, in the order they were added. A
  // notification walks them in one block of memory; each function stays where it is when the
  // block grows or shrinks.
  std::vector<Entry> listeners;
  ListenerId nextId = 1;
  // Counts removals, so a notification knows when its place in the list may have moved.
  std::uint64_t removals = 0;
  // How many notifications run (one may start from a listener of another).
  int notifying = 0;
  // Listeners removed while a notification runs. One of them may be the listener running now,
  // so they stay where they are until the outermost notification ends; a notification then
  // calls each listener without taking a share of it first.
  std::vector<Listener> retired;
  // Set when the notifier is destroyed while a notification runs (by one of its listeners): the
  // core then lives on until the outermost notification ends. Saves every notification taking a
  // share of the core, an atomic count on each side.
  std::shared_ptr<Core> outlivingNotifier;

  // The place of the first listener whose id is above `id`.
  std::size_t after(ListenerId id) const {
    return static_cast<std::size_t>(
        std::upper_bound(listeners.begin(), listeners.end(), id,
                         [](ListenerId wanted, const Entry& entry) { return wanted < entry.id; }) -
        listeners.begin());
  }
  void remove(ListenerId id) {
    const auto it = std::lower_bound(listeners.begin(), listeners.end(), id,
                                     [](const Entry& entry, ListenerId wanted) { return entry.id < wanted; });
    if (it == listeners.end() || it->id != id) return;
    if (notifying > 0) retired.push_back(std::move(it->listener));
    listeners.erase(it);
    ++removals;
  }
  void clear() {
    if (notifying > 0) {
      for (auto& entry : listeners) retired.push_back(std::move(entry.listener));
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
      // Last, as it may destroy the core.
      const auto outliving = std::move(core_.outlivingNotifier);
    }
    Notifying(const Notifying&) = delete;
    Notifying& operator=(const Notifying&) = delete;

   private:
    Core& core_;
  };
};

ChangeNotifier::ChangeNotifier() : core_(std::make_shared<Core>()) {}

ChangeNotifier::~ChangeNotifier() {
  if (core_->notifying > 0) core_->outlivingNotifier = core_;
}

ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
  const ListenerId id = core_->nextId++;
  core_->listeners.push_back({id, std::make_unique<std::function<void()>>(std::move(listener))});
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
  // A listener may destroy this notifier: the core then outlives it until this round ends.
  Core* const core = core_.get();
  const Core::Notifying running(*core);
  const ListenerId end = core->nextId;  // listeners added from here on wait for the next change
  std::size_t index = 0;
  while (index < core->listeners.size() && core->listeners[index].id < end) {
    const ListenerId id = core->listeners[index].id;
    const std::uint64_t removals = core->removals;
    try {
      (*core->listeners[index].listener)();
    } catch (...) {
      reportUnhandledError(std::current_exception());
    }
    // Most listeners remove nobody, and then the place in the list still stands; after a removal
    // (maybe of this very listener) the next one is looked up again.
    index = core->removals == removals ? index + 1 : core->after(id);
  }
}

}  // namespace qtk
