// The outgoing envelope: how one message becomes the text of one WebSocket frame.
//
// "type" leads, the caller's keys follow in their order, and "capabilities" is an object that
// also says "screenSubscriptionReceiver": true, unless the message's type is one whose
// capabilities a module declared as its own (they are then written exactly as given). The
// transport knows no message types itself; modules declare them when they register.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima {

class EnvelopeRules {
 public:
  // Messages of `type` carry their own "capabilities" value, sent unchanged.
  void keepCapabilitiesOf(std::string type) { ownCapabilities_.insert(std::move(type)); }
  bool keepsCapabilitiesOf(const std::string& type) const { return ownCapabilities_.count(type) != 0; }

 private:
  std::set<std::string> ownCapabilities_;
};

// A list value of a message whose items are already written as JSON text (such as hundreds of
// items written on worker threads), so that sending does not build and write a tree of them on
// the loop, nor join them into a text of their own first.
struct WrittenJsonList {
  std::string key;
  std::vector<std::string> items;  // each one JSON value, exactly as nlohmann's dump writes it
};

// The frame text of `message`, built from a copy (the caller's object stays as it is). Nothing
// when the message is not an object or cannot be serialised (such as text that is not UTF-8).
std::optional<std::string> frameText(const nlohmann::json& message, const EnvelopeRules& rules);
std::optional<std::string> frameText(const nlohmann::ordered_json& message, const EnvelopeRules& rules);
// The text the form above gives for `message` with the written list added as its last key (the
// items are put in as they are). Nothing also when the message holds that key itself.
std::optional<std::string> frameText(const nlohmann::ordered_json& message, const WrittenJsonList& written,
                                     const EnvelopeRules& rules);

}  // namespace quatrima
