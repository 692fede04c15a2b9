// The social dialogs' rules: the add friend check and its lines, the blocked users, the
// unblock question, and the profile link panel's action for the person found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/models/friend_info.h"
#include "app/models/user_suggestion.h"

namespace quatrima::profile {

// What "İstek gönder" does with the typed text: send the normalised username, or show the error.
struct AddFriendCheck {
  std::optional<std::string> username;
  std::optional<std::string> error;
  bool operator==(const AddFriendCheck&) const = default;
};
AddFriendCheck checkAddFriend(const std::string& typed, const std::string& ownUsername);
std::string addFriendSentText(const std::string& username);

// The blocked entries of the friend list, in its order.
template <typename Friends>
std::vector<FriendInfo> blockedEntries(const Friends& friends) {
  std::vector<FriendInfo> blocked;
  for (const FriendInfo& entry : friends) {
    if (entry.status == "blocked") blocked.push_back(entry);
  }
  return blocked;
}

std::string unblockQuestionText(const std::string& name);

// The profile link panel's action button.
enum class LinkAction { none, accept, add };
struct LinkActionButton {
  std::string text;
  LinkAction action = LinkAction::none;  // none: disabled
  bool operator==(const LinkActionButton&) const = default;
};
LinkActionButton profileLinkAction(const UserSuggestion& result, const std::vector<FriendInfo>& friends,
                                   const std::string& ownUserId, const std::string& ownUsername);

// What the panel's card shows above its buttons.
enum class LinkPanelBody { hidden, loading, error, notFound, person };
LinkPanelBody profileLinkBody(bool pending, bool loading, const std::string& error, bool hasResult);
std::string profileLinkLoadingText(const std::string& username);
std::string profileLinkNotFoundText(const std::string& username);

}  // namespace quatrima::profile
