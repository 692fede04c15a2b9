/*
 * Turns one incoming text into at most one handler call. Registration fills a map from type to
 * entry, and each entry carries one kind of handler. Dispatching first offers the raw text to the
 * entries that hold a list, then parses it in full, looks up its type and lets run() call the
 * handler and the notification. The parsed document is local to that call, so whatever a handler
 * receives from it ends with the call. Dispatching is const, yet the remembered text inside the
 * list entries changes from frame to frame.
 */
#include "app/services/client/core/message_dispatcher.h"

#include <stdexcept>

#include "app/models/json_read.h"
#include "toolkit/async/unhandled_error.h"

namespace quatrima {

std::string frameType(const nlohmann::json& frame) { return frameType(json_read::View(frame)); }

std::string frameType(json_read::View frame) {
  const json_read::View type = json_read::firstPresent(frame, {"type"});
  return type ? json_read::textForm(type) : "null";
}

void MessageDispatcher::on(std::string type, Handler handler, Notify notify) {
  add(std::move(type), Entry{std::move(handler), {}, {}, {}, notify, {}});
}

void MessageDispatcher::onOrdered(std::string type, OrderedHandler handler) {
  add(std::move(type), Entry{{}, std::move(handler), {}, {}, Notify::afterHandler, {}});
}

void MessageDispatcher::onView(std::string type, ViewHandler handler, Notify notify) {
  add(std::move(type), Entry{{}, {}, std::move(handler), {}, notify, {}});
}

void MessageDispatcher::onList(std::string type, std::string listKey, ListHandler handler, Notify notify) {
  // add() throws on a duplicate before lists_ is touched. The stored address stays good as more
  // types are registered, because an unordered_map does not move its elements when it rehashes.
  Entry& entry = add(std::move(type), Entry{{}, {}, {}, std::move(handler), notify,
                                            std::make_unique<json_read::RepeatedList>(std::move(listKey))});
  lists_.push_back(&entry);
}

MessageDispatcher::Entry& MessageDispatcher::add(std::string type, Entry entry) {
  const auto [where, added] = handlers_.emplace(std::move(type), std::move(entry));
  // The message takes the name from the stored entry, since `type` has already been moved from.
  if (!added) throw std::logic_error("message type registered twice: " + where->first);
  return where->second;
}

void MessageDispatcher::dispatch(std::string_view raw, const std::function<void()>& notify,
                                 const std::function<void(const std::string& reason)>& refused) const {
  json_read::ParsedJson parsed;
  for (const Entry* entry : lists_) {
    // A repeat keeps the fields outside the list, "type" among them: it is the same message.
    if (std::optional<json_read::ListRepeat> repeat = entry->list->readRepeat(raw, parsed)) {
      run(*entry, parsed.root(), raw, repeat, parsed, notify);
      return;
    }
  }
  std::string failure;
  if (!parsed.read(raw, &failure)) {
    // Text that is no JSON is dropped without a trace; a hostile nesting is worth a record.
    if (refused && json_read::isTooDeep(failure)) refused(failure);
    return;
  }
  const json_read::View frame = parsed.root();
  if (!frame.isObject()) return;
  const auto found = handlers_.find(frameType(frame));
  // `notify` is called without a test, here and in run(), so the caller must pass a callable one;
  // `refused` may be empty.
  if (found == handlers_.end()) {
    notify();
    return;
  }
  // Kept before the handler runs, so the next frame is compared with this one even when the
  // handler throws.
  if (found->second.list) found->second.list->keep(raw);
  run(found->second, frame, raw, std::nullopt, parsed, notify);
}

void MessageDispatcher::run(const Entry& entry, json_read::View frame, std::string_view raw,
                            std::optional<json_read::ListRepeat> repeat, json_read::ParsedJson& parsed,
                            const std::function<void()>& notify) const {
  const nlohmann::json* tree = nullptr;
  // Only a plain handler pays for building the nlohmann tree. When there is no tree, the frame
  // ends here with neither handler nor notification.
  if (entry.handler) {
    tree = parsed.tree();
    if (tree == nullptr) return;
  }
  try {
    if (entry.listHandler) {
      json_read::ListFrame listFrame(frame, repeat, *entry.list);
      entry.listHandler(listFrame);
    } else if (entry.viewHandler) {
      entry.viewHandler(frame);
    } else if (entry.orderedHandler) {
      // The text passed the same depth check above, so reading it again cannot be refused.
      const std::optional<nlohmann::ordered_json> ordered = json_read::parseDepthLimitedOrdered(raw);
      if (ordered) entry.orderedHandler(*ordered);
    } else {
      entry.handler(*tree);
    }
  } catch (...) {
    qtk::reportUnhandledError(std::current_exception());
    return;
  }
  // Outside the try block: an exception from `notify` reaches the caller of dispatch() instead of
  // the unhandled-error hook.
  if (entry.notify == Notify::afterHandler) notify();
}

bool MessageDispatcher::handles(std::string_view type) const { return handlers_.count(std::string(type)) != 0; }

// The order is that of the hash map, so callers cannot rely on it.
std::vector<std::string> MessageDispatcher::types() const {
  std::vector<std::string> result;
  result.reserve(handlers_.size());
  for (const auto& [type, entry] : handlers_) result.push_back(type);
  return result;
}

}  // namespace quatrima
