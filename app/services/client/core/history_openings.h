// Histories being opened (decrypted as one job) while live messages of the same conversation
// keep arriving. A history replaces its conversation once it is open; each opening notes the
// live messages applied to that conversation meanwhile, so the history keeps them after its
// own messages instead of dropping them.
#pragma once

#include <list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quatrima {

template <class Message>
class HistoryOpenings {
  struct Opening {
    std::string conversation;
    std::vector<Message> arrived;
  };

 public:
  using Handle = typename std::list<Opening>::iterator;

  // A history of `conversation` starts opening.
  Handle begin(std::string conversation) { return openings_.insert(openings_.end(), Opening{std::move(conversation), {}}); }

  // A live message was applied to `conversation`.
  void arrived(const std::string& conversation, const Message& message) {
    for (Opening& opening : openings_) {
      if (opening.conversation == conversation) opening.arrived.push_back(message);
    }
  }

  // The conversation was emptied: what arrived before is gone from it.
  void cleared(const std::string& conversation) {
    for (Opening& opening : openings_) {
      if (opening.conversation == conversation) opening.arrived.clear();
    }
  }

  // The opening ends without being shown.
  void drop(Handle opening) { openings_.erase(opening); }

  // Ends the opening: the opened history, then every message that arrived meanwhile and is not
  // in it (by id), in the form `current` (the conversation as it is now) holds it, so an edit
  // made since is kept and a message removed since stays removed.
  template <class List>
  std::vector<Message> finish(Handle opening, std::vector<Message> history, const List& current) {
    std::vector<Message> arrived = std::move(opening->arrived);
    openings_.erase(opening);
    if (arrived.empty()) return history;
    std::unordered_set<std::string> listed;
    for (const Message& message : history) {
      if (!message.id.empty()) listed.insert(message.id);
    }
    for (Message& message : arrived) {
      if (message.id.empty()) {
        history.push_back(std::move(message));
        continue;
      }
      if (!listed.insert(message.id).second) continue;
      if (const Message* now = findLast(current, message.id)) history.push_back(*now);
    }
    return history;
  }

 private:
  // Live messages sit at the end of a conversation: looked for from there.
  template <class List>
  static const Message* findLast(const List& list, const std::string& id) {
    for (std::size_t index = list.size(); index > 0; --index) {
      if (list[index - 1].id == id) return &list[index - 1];
    }
    return nullptr;
  }

  std::list<Opening> openings_;
};

}  // namespace quatrima
