// The last known profile keys of every user the server described, so that a message that leaves
// some of them out still shows the user as last seen. Lives as long as the client; never cleared.
#pragma once

#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace quatrima {

class ProfileCache {
 public:
  // `user` with the profile keys it lacks filled from the cache, which it refreshes first with
  // the keys `user` has. A user without an id ("userId", "user_id" or "id") is returned as is.
  nlohmann::json withCachedProfile(const nlohmann::json& user);

  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, nlohmann::json> entries_;
};

}  // namespace quatrima
