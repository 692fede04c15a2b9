/*
 * Works out what the add-friend form, the unblock question and the profile link panel show and
 * offer. A looked-up person is compared first with the user's own account and then with the friend
 * list, and the outcome pairs a button text with its action. Every function returns a fresh value
 * and sends nothing; acting on the result is the caller's part.
 */
#include "app/screens/profile/logic/social_rules.h"

#include "app/models/ascii_case.h"
#include "app/models/profile_links.h"

namespace quatrima::profile {

AddFriendCheck checkAddFriend(const std::string& typed, const std::string& ownUsername) {
  // Exactly one half of the result is set: the error, or the normalised name once the check has
  // passed.
  if (auto error = friendUsernameError(typed, ownUsername)) return {std::nullopt, std::move(error)};
  return {normalizeFriendUsername(typed), std::nullopt};
}

std::string addFriendSentText(const std::string& username) {
  return "@" + username + " için arkadaşlık isteği gönderildi.";
}

std::string unblockQuestionText(const std::string& name) {
  return name + " yeniden sana mesaj gönderebilir ve arayabilir.";
}

LinkActionButton profileLinkAction(const UserSuggestion& result, const std::vector<FriendInfo>& friends,
                                   const std::string& ownUserId, const std::string& ownUsername) {
  const std::string wanted = asciiLower(result.username);
  // An empty own id or name is skipped, so that it cannot match an equally empty field of the
  // result.
  if ((!ownUserId.empty() && result.userId == ownUserId) || (!ownUsername.empty() && asciiLower(ownUsername) == wanted)) {
    return {"Bu senin profilin", LinkAction::none};
  }
  const FriendInfo* entry = nullptr;
  for (const FriendInfo& candidate : friends) {
    // The id or the name is enough, ignoring ASCII case, and the first match in list order
    // decides.
    if (candidate.userId == result.userId || asciiLower(candidate.username) == wanted) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return {"Arkadaş ekle", LinkAction::add};
  // Pending requests are tested before an accepted friendship, so an incoming one offers
  // acceptance whatever else the entry says. An entry in none of the three states can be added
  // again.
  if (entry->incoming) return {"Kabul et", LinkAction::accept};
  if (entry->outgoing) return {"İstek gönderildi", LinkAction::none};
  if (entry->accepted()) return {"Arkadaşsınız", LinkAction::none};
  return {"Arkadaş ekle", LinkAction::add};
}

LinkPanelBody profileLinkBody(bool pending, bool loading, const std::string& error, bool hasResult) {
  // The order is the priority: while loading, an error or result left from before stays hidden,
  // and an error outranks a result.
  if (!pending) return LinkPanelBody::hidden;
  if (loading) return LinkPanelBody::loading;
  if (!error.empty()) return LinkPanelBody::error;
  return hasResult ? LinkPanelBody::person : LinkPanelBody::notFound;
}

std::string profileLinkLoadingText(const std::string& username) { return "@" + username + " aranıyor…"; }

std::string profileLinkNotFoundText(const std::string& username) { return "@" + username + " bulunamadı."; }

}  // namespace quatrima::profile
