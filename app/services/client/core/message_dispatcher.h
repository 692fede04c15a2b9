// The one table from a server message's "type" to its handler.
//
// Each member group of the client registers the types it handles. dispatch() enforces the
// notification rule for every frame: a frame that is not a JSON object is dropped without a
// notification; every JSON object ends in exactly one notification after its handler ran, an
// unhandled type included; a type registered as silent ("speaking") ends in none. A text that
// nests arrays and objects deeper than json_read::kMaxJsonDepth is refused before it is built
// (every later walk of a value recurses once per level) and reported to `refused`; a text that
// is no JSON at all is dropped silently. A handler
// that throws ends its frame there: the changes it made stay, no notification follows, and the
// error goes to the unhandled-error hook. The connection is not affected.
//
// The text is parsed once. A handler registered with onView reads the frame in place (a busy
// message such as a roster of hundreds or a stream of chat messages); every other handler gets
// the nlohmann value built from that same reading. A message the server sends whole again for
// each change in one of its lists (a roster for each presence change) registers with onList: a
// frame that differs from the one before only inside elements of that list is read as those
// elements alone (json_read::RepeatedList).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/json_view.h"
#include "app/models/repeated_list.h"

namespace quatrima {

class MessageDispatcher {
 public:
  using Handler = std::function<void(const nlohmann::json& frame)>;
  using OrderedHandler = std::function<void(const nlohmann::ordered_json& frame)>;
  using ViewHandler = std::function<void(json_read::View frame)>;
  using ListHandler = std::function<void(json_read::ListFrame& frame)>;
  enum class Notify { afterHandler, never };

  // Registers the handler of `type`; registering a type twice is a programming error
  // (std::logic_error), so two groups can never both claim a message.
  void on(std::string type, Handler handler, Notify notify = Notify::afterHandler);
  // The same for a message whose object keys mean something in the order the server wrote
  // them: the handler gets the frame read again with that order kept.
  void onOrdered(std::string type, OrderedHandler handler);
  // The same for a handler that reads the frame in place; the view is valid during the call.
  void onView(std::string type, ViewHandler handler, Notify notify = Notify::afterHandler);
  // The same for a message repeated whole with a change in its list `listKey`; the frame is
  // valid during the call.
  void onList(std::string type, std::string listKey, ListHandler handler, Notify notify = Notify::afterHandler);

  // Decodes `raw` and runs the handler of its type; calls `notify` as described above, and
  // `refused` with the reason when the text nests too deep.
  void dispatch(std::string_view raw, const std::function<void()>& notify,
                const std::function<void(const std::string& reason)>& refused = {}) const;

  bool handles(std::string_view type) const;
  std::vector<std::string> types() const;
  std::size_t size() const { return handlers_.size(); }

 private:
  struct Entry {
    Handler handler;
    OrderedHandler orderedHandler;  // set instead of `handler` for an ordered message
    ViewHandler viewHandler;        // set instead of `handler` for a message read in place
    ListHandler listHandler;        // set instead of `handler` for a repeated list
    Notify notify = Notify::afterHandler;
    std::unique_ptr<json_read::RepeatedList> list;  // the frame before, for `listHandler`
  };
  Entry& add(std::string type, Entry entry);
  // Runs the handler of `entry` for `frame`, then the notification the entry asks for.
  void run(const Entry& entry, json_read::View frame, std::string_view raw,
           std::optional<json_read::ListRepeat> repeat, json_read::ParsedJson& parsed,
           const std::function<void()>& notify) const;
  std::unordered_map<std::string, Entry> handlers_;
  // The entries with a list, tried first on every frame: another message leaves them within a
  // few bytes.
  std::vector<const Entry*> lists_;
};

// The frame's type: the text form of "type"; "null" when the key is missing or null, which no
// handler claims.
std::string frameType(const nlohmann::json& frame);
std::string frameType(json_read::View frame);

}  // namespace quatrima
