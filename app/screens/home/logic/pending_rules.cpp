/*
 * Matches queued messages to one conversation and picks a row's look, in both cases by the first
 * test that applies.
 */
#include "app/screens/home/logic/pending_rules.h"

namespace quatrima::home {

bool belongsToConversation(const PendingConversation& conversation, const std::string& type, const std::string& userId,
                           const std::string& channelId) {
  // With both ids set the friend decides alone, and the channel is not compared.
  if (conversation.friendUserId) return type == "sendFriendMessage" && userId == *conversation.friendUserId;
  if (conversation.channelId) return type == "sendMessage" && channelId == *conversation.channelId;
  return false;
}

PendingRowLook pendingRowLook(const PendingMessageRow& row) {
  if (row.inFlight) return {PendingRowIcon::spinner, "Gönderiliyor…", false, false};
  if (row.failed) return {PendingRowIcon::failed, row.error, true, true};
  return {PendingRowIcon::waiting, "Gönderim bekliyor", false, true};
}

}  // namespace quatrima::home
