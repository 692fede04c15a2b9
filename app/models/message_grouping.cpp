/*
 * Checks the plain fields of two neighbouring messages first and converts their times to local
 * dates only when all of those pass.
 */
#include "app/models/message_grouping.h"

#include <chrono>

namespace quatrima {

bool continuesMessageGroup(const ChatMessage& message, const ChatMessage* previous) {
  if (!previous) return false;
  if (message.userId != previous->userId) return false;
  if (message.replyTo || message.pinned || message.expiresAt || previous->pinned) return false;
  const auto gap = message.createdAt - previous->createdAt;
  if (gap < DateTime::duration::zero() || gap > std::chrono::minutes(5)) return false;
  // 23:59 and 00:01 are two minutes apart, yet split here.
  return toLocalDateTime(message.createdAt).date() == toLocalDateTime(previous->createdAt).date();
}

}  // namespace quatrima
